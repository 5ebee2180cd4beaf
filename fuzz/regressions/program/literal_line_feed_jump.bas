10 a = 1
20 goto 40
30 print "
40 a = 2
50 a = 3"
60 print a
