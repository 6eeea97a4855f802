Prints a question mark then reads a byte and prints it
+++++++[>+++++++++<-]>.,.
