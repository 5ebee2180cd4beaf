10 let x = 65536 * 32768
20 ifx  let x = 65536 * 32768
20 if x return
