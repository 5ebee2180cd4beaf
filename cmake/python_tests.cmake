# One CTest test for each test method of a Python unittest script that lists
# them with --list ("Class.method" a line) and runs one as SCRIPT BUILD_DIR
# NAME. The listing runs when CMake configures, and a change to the script
# configures again, so a new test method is never left out.
function(tessel_python_tests prefix script)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --list OUTPUT_VARIABLE names RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${script} --list failed")
  endif()
  string(REGEX REPLACE "\n$" "" names "${names}")
  string(REPLACE "\n" ";" names "${names}")
  foreach(name ${names})
    add_test(NAME ${prefix}.${name} COMMAND ${Python3_EXECUTABLE} ${script} ${CMAKE_BINARY_DIR} ${name})
    if(arg_TIMEOUT)
      set_tests_properties(${prefix}.${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
  endforeach()
endfunction()
