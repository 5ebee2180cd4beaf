10 let x = 65536 * 32768
20 if x < 0 then if x > -1 the a$ = ")abc>" + "def"
20 if a * 32 x > -1 the a$ = ")abc" + "def"
20 if a * 3230 gosub 40
40 Return
