10 s = 0
20 for i = 1 to 5000
30 a = (i * 3 + 7) / 2 - i % 5
40 b = (a & 255) | (i ^ 0x5a)
50 s = s + abs(a - b) % 1000
60 next i
70 print s
