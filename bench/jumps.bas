10 n = 0
20 for i = 1 to 5000
30 gosub 100
40 goto 60
50 print "skipped"
60 next i
70 print n
80 end
100 n = n + 1
110 return
