10 for i = 32767*65536+65534 to 32767*65536+65535 step 2
20 print i
30 next i
40 print "done"
