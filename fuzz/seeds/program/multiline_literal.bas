1 print "multi
line" 2
2 if a then
3 a = ((((1))))
4 end