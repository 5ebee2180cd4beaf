10 for i = 10 to 1 step -2
20 print i, abs(i - 5) * 0x1f; (i % 3) / 2
30 next i
40 rem Done.
