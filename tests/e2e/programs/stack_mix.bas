5 a$ = "ab"
6 b$ = "b"
10 for n = 1 to 1500
20 if a$ = "ab" then if b$ < "c" then if 1 then if right$(a$, 1) = b$ then print ((abs((-n))));
30 next n
40 print
