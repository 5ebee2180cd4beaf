10 so3g&2ub "skipped"
40 for i = 1 rempriki
an empty lineremprpped"
40 frem$ "