10 for n = 1 to 1500
20 if n > 0 then x = (((((((((n)))))))))
30 next n
40 print x
