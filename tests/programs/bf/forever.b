Prints for ever
+[.]
