Lowercase: writes the small letters a to z on one line
Cells: 0 loop counter; 1 the letter; 2 newline; 3 letters left

++++++++++[>++++++++++<-]       cell 1 = 10 times 10 = 100
>---                            cell 1 = 97 = a
>++++++++++                     cell 2 = newline
>++++++++++++++++++++++++++     cell 3 = 26
[<<.+>>-]                       write a letter and step to the next
<.                              newline
