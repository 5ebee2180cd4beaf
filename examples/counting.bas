10 rem Counting and arithmetic: squares, cubes and their sums, a table of
20 rem remainders, and what integer division does with signs.
30 s = 0
40 for n = 1 to 10
50 s = s + n * n
60 print n; " squared is "; n * n; ", cubed "; n * n * n
70 next n
80 print "sum of the squares: "; s
90 print "17 / 5 = "; 17 / 5; ", 17 % 5 = "; 17 % 5
100 print "-17 / 5 = "; -17 / 5; ", -17 % 5 = "; -17 % 5
110 print "0x1f + 1 = "; 0x1f + 1; ", 12 & 10 = "; 12 & 10; ", 12 | 3 = "; 12 | 3; ", 6 ^ 3 = "; 6 ^ 3
120 print "abs(-42) = "; abs(-42)
130 print "2147483647 + 1 wraps to "; 32767 * 65536 + 65535 + 1
140 end
