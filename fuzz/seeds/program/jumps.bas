10 gosub 100
20 goto 40
30 print "skipped"
40 for i = 1 to 3
50 if i = 2 then goto 70
60 print i
70 next i
80 end
100 print "sub"
110 return
