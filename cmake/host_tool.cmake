# tessel_host_tool(name): a tool built for the machine the build runs on, in
# a build whose compiler makes code for another (the firmware's, the page's),
# as ${CMAKE_BINARY_DIR}/host-tools/name, with the target name_tool.
#
# The tools come from one build of this project for the host, in
# host-tools-build/, which builds the host tools' library once and the tools
# asked for on it, a tool of host_tool_names each. It runs at every build and
# is up to date when nothing of it changed.
include(ExternalProject)
set(host_tool_names tessel-bake tessel-run tessel-facts tessel-words tessel-dap)
function(tessel_host_tool name)
  if(NOT name IN_LIST host_tool_names)
    message(FATAL_ERROR "tessel_host_tool: ${name} is not one of the host tools' build (${host_tool_names})")
  endif()
  get_property(asked GLOBAL PROPERTY tessel_host_tools)
  if(NOT asked)
    # The build is made once every tool has been asked for.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tessel_host_tools_build)
  endif()
  set_property(GLOBAL APPEND PROPERTY tessel_host_tools ${name})
  add_custom_target(${name}_tool ALL)
  add_dependencies(${name}_tool host_tools)
endfunction()

function(tessel_host_tools_build)
  get_property(tools GLOBAL PROPERTY tessel_host_tools)
  set(dir ${CMAKE_BINARY_DIR}/host-tools)
  set(made)
  foreach(tool ${tools})
    list(APPEND made ${dir}/${tool})
  endforeach()
  # -O1, as the tools' own runs in these builds are short.
  ExternalProject_Add(
    host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools-build
    CMAKE_ARGS -DTESSEL_HOST_TOOLS_ONLY=ON -DTESSEL_BOARD=${TESSEL_BOARD} -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${dir} -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${tools}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${made})
endfunction()
