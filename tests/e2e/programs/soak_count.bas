10 i = 1
20 print i
30 for j = 1 to 25
40 next j
50 i = i + 1
60 goto 20
