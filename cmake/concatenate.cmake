# cmake -DOUT=file "-DPARTS=a;b" -P concatenate.cmake: OUT is the parts, one
# after the other.
set(text "")
foreach(part ${PARTS})
  file(READ ${part} content)
  string(APPEND text "${content}")
endforeach()
file(WRITE ${OUT} "${text}")
