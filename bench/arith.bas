10 s = 0
20 for i = 1 to 20000
30 s = s + i % 7
40 next i
50 print s
60 end
