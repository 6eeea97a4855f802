Every letter here is a comment: a clears the cell; b to m move and change
by counts; r to v transfer; w and x scan; none of them may run
++++++++[>++++++++<-]>+ abcdefghijklmnop rstuvwx yz . a b c
