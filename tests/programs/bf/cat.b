Copies its input to its output up to the end of it as cat does
,[.,]
