Shows the tape at each pass of a loop that adds its cell to the next
++[>+<-#]
