10 rem An error and what the tools say about it: a string grows by
20 rem doubling until it would pass the 84 characters a string holds.
30 a$ = "x"
40 for i = 1 to 10
50 a$ = a$ + a$
60 print i; " "; a$
70 next i
