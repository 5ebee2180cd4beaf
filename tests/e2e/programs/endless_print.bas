10 print 12345
20 goto 10
