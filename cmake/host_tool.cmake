# tessel_host_tool(name SOURCES...): a tool built for the machine the build
# runs on, in a build whose compiler makes code for another (the firmware's,
# the page's), as ${CMAKE_BINARY_DIR}/host-tools/name.
find_program(TESSEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
# tessel-run's SARIF links into the reference where make install puts it.
include(GNUInstallDirs)
function(tessel_host_tool name)
  set(exe ${CMAKE_BINARY_DIR}/host-tools/${name})
  set(includes)
  foreach(dir tools/host tessel stdio qx_lib board platform platform/host_standin)
    list(APPEND includes -I${CMAKE_SOURCE_DIR}/${dir})
  endforeach()
  file(GLOB headers ${CMAKE_SOURCE_DIR}/tools/host/*.h ${CMAKE_SOURCE_DIR}/tools/host/check/*.h ${CMAKE_SOURCE_DIR}/tessel/*.h ${CMAKE_SOURCE_DIR}/stdio/*.h
       ${CMAKE_SOURCE_DIR}/qx_lib/*.h ${CMAKE_SOURCE_DIR}/board/*.h ${CMAKE_SOURCE_DIR}/board/*/*.h ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/host_standin/*.h)
  set(sources)
  foreach(file ${ARGN})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
    list(APPEND sources ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
    COMMAND ${TESSEL_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion
            -Wold-style-cast "-DTESSEL_VERSION=\"${PROJECT_VERSION}\""
            "-DTESSEL_REFERENCE=\"${CMAKE_INSTALL_FULL_DOCDIR}/language.md\""
            "-DTESSEL_BOARD_HEADER=\"${TESSEL_BOARD}/board.h\"" ${includes} ${sources} -o ${exe}
    DEPENDS ${sources} ${headers}
    COMMENT "${name} for the host"
    VERBATIM)
  add_custom_target(${name}_tool ALL DEPENDS ${exe})
endfunction()
