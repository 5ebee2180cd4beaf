10 i = 0
20 i = i + 1
30 goto 400
100 goto 500
110 print "never"
120 goto 100
130 print "never"
140 goto 120
150 print "never"
160 goto 140
170 print "never"
180 goto 160
190 print "never"
200 goto 180
210 print "never"
220 goto 200
230 print "never"
240 goto 220
250 print "never"
260 goto 240
270 print "never"
280 goto 260
290 print "never"
300 goto 280
310 print "never"
320 goto 300
330 print "never"
340 goto 320
350 print "never"
360 goto 340
370 print "never"
380 goto 360
390 print "never"
400 goto 380
410 print "never"
500 if i < 300 then goto 20
510 print i
520 end
