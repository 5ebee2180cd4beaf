10 rem Strings: joins, RIGHT$ and comparisons.
20 a$ = "embedded"
30 b$ = "basic"
40 c$ = a$ + " " + b$
50 print c$
60 print "the last five: "; right$(c$, 5)
70 for i = 1 to 5
80 print right$(b$, i)
90 next i
100 if a$ < b$ then print a$; " comes before "; b$ else print b$; " comes before "; a$
110 if right$(a$, 3) = "ded" then print "it ends in ded"
120 d$ = ""
130 for i = 1 to 3
140 d$ = d$ + "ab"
150 next i
160 print d$
