10 for n = 1 to 1500
20 a$ = right$(right$(right$(right$(right$(right$(right$(right$("abcdef", 6), 6), 6), 6), 6), 6), 6), 6)
30 next n
40 print a$
