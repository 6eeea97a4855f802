five then twice that and once more
+++++[->++>+<<]
>.[-]<[>>,<<]
