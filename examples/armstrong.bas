10 rem A number puzzle in three digits: which numbers equal the sum of the
20 rem cubes of their digits? (153 = 1 + 125 + 27)
30 for a = 1 to 9
40 for b = 0 to 9
50 for c = 0 to 9
60 n = 100 * a + 10 * b + c
70 if a * a * a + b * b * b + c * c * c = n then print n
80 next c
90 next b
100 next a
110 print "done"
