10 gosub 100
20 goto = 2 then goto 70
60 print i
70 next i
80 enend
100 print "sub"
0 return
