10 i = 0
20 goto 40
21 rem padding line 0
22 rem padding line 1
0 i = i + 1
40 if i < 2000 then goto z
50 print i
