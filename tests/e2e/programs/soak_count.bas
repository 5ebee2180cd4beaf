10 for i = 1 to 30000
20 print i
30 for j = 1 to 25
40 next j
50 next i
