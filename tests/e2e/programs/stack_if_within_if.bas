10 for n = 1 to 1500
20 if 1 then if 1 then if 1 then if 1 then if 1 then if 1 then if 1 then if 1 then print n;
30 next n
40 print
