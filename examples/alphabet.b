Alphabet: writes the capital letters A to Z on one line
Cells: 0 loop counter; 1 the letter; 2 newline; 3 letters left

++++++++[>++++++++<-]           cell 1 = 8 times 8 = 64
>+                              cell 1 = 65 = A
>++++++++++                     cell 2 = 10 = newline
>++++++++++++++++++++++++++     cell 3 = 26
[<<.+>>-]                       write A to Z
<.                              write the newline
[-]<[->+<]                      clear the newline and move the letter into cell 2
>[<]                            scan left from cell 2 to the empty cell 1
