10 n = 0
20 for i = 1 to 2000
30 gosub 100
40 next i
50 print n
60 end
100 gosub 200
110 n = n + 1
120 return
200 n = n + 2
210 return
