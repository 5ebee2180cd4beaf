10 a = 7
20 print a + 1; a - 1; a * 2; a / 2; a % 3; a & 3; a | 8; a ^ 5; -a; abs(-a)
30 if a > 5 then print "big" else print "small"
