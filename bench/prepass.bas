10 print "x"; a + 1
20 if a > 1 then goto 10 else gosub 500
30 for i = 1 to 3 step 1
40 next i
50 a$ = right$("abc", 2) + b$
60 rem a comment with goto 99
70 print "x"; a + 1
80 if a > 1 then goto 10 else gosub 500
90 for i = 1 to 3 step 1
100 next i
110 a$ = right$("abc", 2) + b$
120 rem a comment with goto 99
130 print "x"; a + 1
140 if a > 1 then goto 10 else gosub 500
150 for i = 1 to 3 step 1
160 next i
170 a$ = right$("abc", 2) + b$
180 rem a comment with goto 99
190 print "x"; a + 1
200 if a > 1 then goto 10 else gosub 500
210 for i = 1 to 3 step 1
220 next i
230 a$ = right$("abc", 2) + b$
240 rem a comment with goto 99
250 print "x"; a + 1
260 if a > 1 then goto 10 else gosub 500
270 for i = 1 to 3 step 1
280 next i
290 a$ = right$("abc", 2) + b$
300 rem a comment with goto 99
310 print "x"; a + 1
320 if a > 1 then goto 10 else gosub 500
330 for i = 1 to 3 step 1
340 next i
350 a$ = right$("abc", 2) + b$
360 rem a comment with goto 99
370 print "x"; a + 1
498 rem ppppppppppppppppp
499 end
500 return
