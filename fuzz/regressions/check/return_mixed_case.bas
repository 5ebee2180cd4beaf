10 let x = 65536 * 32768
20 if x < 0 then if x > -1 then print x
30 gosub 40
40 retUrn
