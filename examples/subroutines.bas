10 rem Subroutines and nested loops: a small multiplication table, each row
20 rem printed by a subroutine.
30 for r = 1 to 5
40 gosub 100
50 next r
60 print "table done"
70 end
100 rem print row r
110 for c = 1 to 5
120 p = r * c
130 if p < 10 then print " ";
140 print " "; p;
150 next c
160 print
170 return
