# tessel_host_tool(name): a tool built for the machine the build runs on, in
# a build whose compiler makes code for another (the firmware's, the page's),
# as ${CMAKE_BINARY_DIR}/host-tools/name, with the target name_tool.
#
# The tools come from one build of this project for the host. By default
# that is a build of its own, in host-tools-build/, which builds the host
# tools' library once and the tools asked for on it, a tool of
# host_tool_names each. It runs at every build and is up to date when nothing
# of it changed.
#
# TESSEL_HOST_TOOLS_DIR names a host build folder instead (make test gives
# build/host, which it has just built): each build asks that folder to bring
# the tools up to date, holding its lock as scripts/build_lock.sh does, and
# copies them into host-tools/. The tools are compiled with the board's
# header, so the folder serves only a build for the board it was configured
# with; for another board, or a folder that is no configured host build, the
# build of its own stays.
include(ExternalProject)
set(host_tool_names tessel-bake tessel-run tessel-facts tessel-words tessel-dap)
set(TESSEL_HOST_TOOLS_DIR "$ENV{TESSEL_HOST_TOOLS_DIR}"
    CACHE PATH "A configured host build folder whose tools this build takes (empty: a build of its own)")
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

# Why the folder cannot serve this build, in out (empty when it can).
function(tessel_host_tools_folder_refused folder out)
  set(why "")
  if(NOT IS_ABSOLUTE "${folder}")
    set(why "its path is not absolute")
  elseif(NOT EXISTS "${folder}/CMakeCache.txt")
    set(why "it holds no configured build")
  else()
    load_cache("${folder}" READ_WITH_PREFIX folder_ TESSEL_BOARD TESSEL_HOST_TOOLS_ONLY CMAKE_CROSSCOMPILING
               CMAKE_HOME_DIRECTORY)
    file(REAL_PATH "${folder_CMAKE_HOME_DIRECTORY}" folder_source)
    file(REAL_PATH "${CMAKE_SOURCE_DIR}" own_source)
    if(NOT folder_source STREQUAL own_source)
      set(why "it is a build of ${folder_CMAKE_HOME_DIRECTORY}, not of ${CMAKE_SOURCE_DIR}")
    elseif(folder_CMAKE_CROSSCOMPILING OR folder_TESSEL_HOST_TOOLS_ONLY)
      set(why "it is no host build with the tools")
    elseif(NOT folder_TESSEL_BOARD STREQUAL TESSEL_BOARD)
      set(why "its tools are for the board ${folder_TESSEL_BOARD}, not ${TESSEL_BOARD}")
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

function(tessel_host_tools_build)
  get_property(tools GLOBAL PROPERTY tessel_host_tools)
  set(dir ${CMAKE_BINARY_DIR}/host-tools)
  set(made)
  foreach(tool ${tools})
    list(APPEND made ${dir}/${tool})
  endforeach()
  if(TESSEL_HOST_TOOLS_DIR)
    tessel_host_tools_folder_refused("${TESSEL_HOST_TOOLS_DIR}" why)
    if(why STREQUAL "")
      find_program(TESSEL_FLOCK flock REQUIRED)
      set(copies)
      foreach(tool ${tools})
        list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TESSEL_HOST_TOOLS_DIR}/${tool} ${dir}/${tool})
      endforeach()
      add_custom_target(
        host_tools
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${TESSEL_FLOCK} ${TESSEL_HOST_TOOLS_DIR} ${CMAKE_COMMAND} --build ${TESSEL_HOST_TOOLS_DIR} --target
                ${tools}
        ${copies}
        BYPRODUCTS ${made}
        COMMENT "The host tools of ${TESSEL_HOST_TOOLS_DIR}"
        VERBATIM)
      return()
    endif()
    message(STATUS "The host tools of ${TESSEL_HOST_TOOLS_DIR} cannot serve this build (${why}): it builds its own")
  endif()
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
