10 for n = 1 to 1500
20 x = abs(abs(abs(abs(abs(abs(abs(abs(-n))))))))
30 next n
40 print x
