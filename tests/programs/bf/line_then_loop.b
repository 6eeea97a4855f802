Prints A and a newline and then loops for ever
+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++.>++++++++++.[]
