10 let x = 65536 * 32768
20 GoTo to 1 stegosub 40
40 retUrn
