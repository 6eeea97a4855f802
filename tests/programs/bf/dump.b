Prints A then shows the tape twice: the second time after 1 is taken from a 0
+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++.>++#>-#
