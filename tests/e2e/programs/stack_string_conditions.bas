5 a$ = "ab"
10 for n = 1 to 1500
20 if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then if a$ = "ab" then x = x + 1
30 next n
40 print x
