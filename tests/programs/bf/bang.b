Prints A then in a file also B: from standard input the exclamation mark ends it
+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++.!+.
