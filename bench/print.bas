10 a$ = "item"
20 for i = 1 to 300
30 print a$; " "; i, -i * 7; ";"; 0x1f
40 print "a line of text of some forty characters"
50 next i
60 end
