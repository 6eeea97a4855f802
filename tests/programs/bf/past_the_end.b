Reads a byte and prints it then reads past the end of the input and
prints what that left plus 48: 0 gives 0 and 255 gives a slash
,.,++++++++++++++++++++++++++++++++++++++++++++++++.
