10 s = 0
20 for i = 1 to 40
30 for j = 1 to 50
40 s = s + j
50 next j
60 next i
70 print s
80 end
