10 i = 0
20 goto 40
21 rem padding line 0
22 rem padding line 1
23 rem padding line 2
24 rem padding line 3
25 rem padding line 4
26 rem padding line 5
27 rem padding line 6
28 rem padding line 7
29 rem padding line 8
30 rem padding line 9
31 rem padding line 10
32 rem padding line 11
33 rem padding line 12
34 rem padding line 13
35 rem padding line 14
36 rem padding line 15
37 rem padding line 16
38 rem padding line 17
0 i = i + 1
40 if i < 2000 then goto z
50 print i
