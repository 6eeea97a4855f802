In cells of 16 bits: sets the second cell to 256 and reads A (65) into it
then takes 65 from it: a read that set only the low byte would leave 256
and print N; a read that sets the whole cell leaves 0 and prints nothing
++++++++++++++++[>++++++++++++++++<-]>,
-----------------------------------------------------------------
[>++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++.[-]<[-]]
