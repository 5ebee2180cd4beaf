# The Python tools' facts: tessel_facts.json in the build folder, which
# tessel-facts writes from the C++ headers (the slot's format, the exit
# statuses, the status record's layout). TESSEL_PYTHON runs a tool with this
# build's facts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TESSEL_FACTS ${CMAKE_BINARY_DIR}/tessel_facts.json)
if(CMAKE_CROSSCOMPILING)
  tessel_host_tool(tessel-facts)
  set(facts_tool ${CMAKE_BINARY_DIR}/host-tools/tessel-facts)
  set(facts_tool_target ${facts_tool} tessel-facts_tool)
else()
  add_executable(tessel-facts tools/host/tool_facts.cpp)
  target_link_libraries(tessel-facts PRIVATE tessel_tools)
  set(facts_tool $<TARGET_FILE:tessel-facts>)
  set(facts_tool_target tessel-facts)
endif()
add_custom_command(
  OUTPUT ${TESSEL_FACTS}
  COMMAND ${facts_tool} ${TESSEL_FACTS}
  DEPENDS ${facts_tool_target}
  COMMENT "The Python tools' facts"
  VERBATIM)
add_custom_target(tessel_facts ALL DEPENDS ${TESSEL_FACTS})
set(TESSEL_PYTHON ${CMAKE_COMMAND} -E env TESSEL_FACTS=${TESSEL_FACTS} ${Python3_EXECUTABLE})
