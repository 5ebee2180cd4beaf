10 n = 0
20 for i = 1 to 2000
30 a$ = "abc" + "def" + "ghi"
40 b$ = right$(a$, 4) + right$(a$ + "x", 2)
50 if b$ = "fghihix" then n = n + 1
60 if a$ < b$ then n = n + 1
70 next i
80 print n
