# Bars of medians, each with its least and greatest, drawn by gnuplot from
# `data` (tab-separated: a label, a median, a least, a greatest) into the SVG
# file `chart`, headed `title`.
set terminal svg size 800,450 dynamic background rgb 'white' font 'sans,12'
set output chart
set title title
set datafile separator "\t"
set ylabel 'wall time (s): median, least to greatest'
set yrange [0:*]
set style fill solid 0.5 border -1
set boxwidth 0.6
set xtics nomirror
set grid ytics
unset key
plot data using 0:2:xtic(1) with boxes lc rgb '#4477aa', \
     '' using 0:2:3:4 with yerrorbars lc rgb 'black' pt 0 lw 1.5, \
     '' using 0:2:(sprintf('%.3f', $2)) with labels offset 0,-1
