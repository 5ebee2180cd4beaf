# tessel_host_tool(name): a tool built for the machine the build runs on, in
# a build whose compiler makes code for another (the firmware's, the page's),
# as ${CMAKE_BINARY_DIR}/host-tools/name, with the target name_tool. Each
# tool's target brings that tool alone up to date, so that a build of some
# targets (a board's image and facts) asks only for the tools they need.
#
# The tools come from one build of this project for the host. By default
# that is a build of its own, in host-tools-build/, for this build's board,
# which builds the host tools' library once and the tools asked for on it, a
# tool of host_tool_names each. It is brought up to date at every build and
# is up to date when nothing of it changed.
#
# TESSEL_HOST_TOOLS_DIR names a host build folder instead (make test gives
# build/host, which it has just built): each tool's target asks that folder
# to bring the tool up to date, holding its lock as scripts/build_lock.sh
# does, and copies it into host-tools/. The tools that read the board's
# header (TESSEL_BOARD_TOOLS) are the folder's own for the board it was
# configured with; for another board they are the folder's copies for that
# board (tessel_board_tools in cmake/boards.cmake), for which the folder
# compiles again only the objects that read the header, when first asked. A
# folder that is no configured host build of this source tree cannot serve,
# and the build of its own stays.
include(ExternalProject)
set(host_tool_names tessel-bake tessel-run tessel-facts tessel-words tessel-dap)
set(TESSEL_HOST_TOOLS_DIR "$ENV{TESSEL_HOST_TOOLS_DIR}"
    CACHE PATH "A configured host build folder whose tools this build takes (empty: a build of its own)")
find_program(TESSEL_FLOCK flock REQUIRED)

function(tessel_host_tool name)
  if(NOT name IN_LIST host_tool_names)
    message(FATAL_ERROR "tessel_host_tool: ${name} is not one of the host tools' build (${host_tool_names})")
  endif()
  get_property(decided GLOBAL PROPERTY tessel_host_tools_folder SET)
  if(NOT decided)
    tessel_host_tools_source()
  endif()
  get_property(folder GLOBAL PROPERTY tessel_host_tools_folder)
  get_property(folder_board GLOBAL PROPERTY tessel_host_tools_folder_board)
  set(dir ${CMAKE_BINARY_DIR}/host-tools)
  if(folder)
    set(target ${name})
    set(made ${folder}/${name})
    set(what "${name} of ${folder}")
    if(name IN_LIST TESSEL_BOARD_TOOLS AND NOT folder_board STREQUAL TESSEL_BOARD)
      set(target ${name}.${TESSEL_BOARD})
      set(made ${folder}/board-tools/${TESSEL_BOARD}/${name})
      set(what "${name} for the board ${TESSEL_BOARD}, of ${folder}")
    endif()
    add_custom_target(
      ${name}_tool ALL
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${TESSEL_FLOCK} ${folder} ${CMAKE_COMMAND} --build ${folder} --target ${target}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${made} ${dir}/${name}
      BYPRODUCTS ${dir}/${name}
      COMMENT "${what}"
      VERBATIM)
  else()
    # One build of the folder at a time: each tool's target builds there.
    set(build ${CMAKE_BINARY_DIR}/host-tools-build)
    add_custom_target(
      ${name}_tool ALL
      COMMAND ${TESSEL_FLOCK} ${build} ${CMAKE_COMMAND} --build ${build} --target ${name}
      BYPRODUCTS ${dir}/${name}
      COMMENT "${name}, of the build's own host tools"
      VERBATIM)
    add_dependencies(${name}_tool host_tools)
  endif()
endfunction()

# Why the folder cannot serve this build, in out (empty when it can), and
# the board it was configured with, in board.
function(tessel_host_tools_folder_refused folder out board)
  set(why "")
  set(folder_TESSEL_BOARD "")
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
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
  set(${board} "${folder_TESSEL_BOARD}" PARENT_SCOPE)
endfunction()

# Whether TESSEL_HOST_TOOLS_DIR serves this build (the global property
# tessel_host_tools_folder names it) or the build of its own is made (the
# property is empty). The cache keeps the answer, for the tests, as
# TESSEL_HOST_TOOLS_SERVED_BY.
function(tessel_host_tools_source)
  if(TESSEL_HOST_TOOLS_DIR)
    tessel_host_tools_folder_refused("${TESSEL_HOST_TOOLS_DIR}" why folder_board)
    if(why STREQUAL "")
      set_property(GLOBAL PROPERTY tessel_host_tools_folder ${TESSEL_HOST_TOOLS_DIR})
      set_property(GLOBAL PROPERTY tessel_host_tools_folder_board ${folder_board})
      set(TESSEL_HOST_TOOLS_SERVED_BY ${TESSEL_HOST_TOOLS_DIR} CACHE INTERNAL "")
      return()
    endif()
    message(STATUS "The host tools of ${TESSEL_HOST_TOOLS_DIR} cannot serve this build (${why}): it builds its own")
  endif()
  set_property(GLOBAL PROPERTY tessel_host_tools_folder "")
  set(TESSEL_HOST_TOOLS_SERVED_BY "" CACHE INTERNAL "")
  # -O1, as the tools' own runs in these builds are short. Its steps here
  # configure it; the tools' targets build it.
  ExternalProject_Add(
    host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools-build
    CMAKE_ARGS -DTESSEL_HOST_TOOLS_ONLY=ON -DTESSEL_BOARD=${TESSEL_BOARD} -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${CMAKE_BINARY_DIR}/host-tools
               -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
    BUILD_COMMAND ""
    INSTALL_COMMAND "")
endfunction()
