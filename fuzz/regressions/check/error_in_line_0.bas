10 gosub 100
20 goto0
304  print "skipped"
10 for i = 1 to 3
0f5i  i = 2 then goto 70
60 print i
70 next i
80 end
100 print "sub"
110 return
