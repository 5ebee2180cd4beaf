10 rem Subroutines and neomes before "; b$ else print b$; " comes before ";  next i
200 if a$ < b$ then print a$; " comes beforeÿÿÿ	b$ else p 5)
70 for i = 1 to 5
80 prinext i
100 if a$ < b$ then rrine "; b$ else return
