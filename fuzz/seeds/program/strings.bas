10 a$ = "abc" + "def"
20 if a$ = "x" then print 1 else print right$(a$, 2)
30 b$ = right$(a$ + "!", 3)
40 if a$ < b$ then print a$; b$
