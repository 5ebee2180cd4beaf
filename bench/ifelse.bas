10 n = 0
20 m = 0
30 for i = 1 to 2000
40 if i % 3 = 0 then n = n + 2 else n = n - 1
50 if i & 1 then m = m + i else if m > 100 then m = m - 100 else m = m + 1
60 if a$ = "" then a$ = "x" else a$ = ""
70 next i
80 print n; " "; m
90 end
