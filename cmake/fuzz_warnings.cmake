# The fuzz build (TESSEL_FUZZ) needs only a few programs: the fuzz targets
# and the host tools the build runs, which tessel_fuzz_programs names. They
# and every library they link are built as usual, instrumented and optimised.
# Everything else it builds for clang's warnings alone: when the directories
# are done, each other target compiles through scripts/warnings_only.sh,
# which runs clang with -fsyntax-only and leaves an empty object (and an
# empty, not executable, file where the program would be linked), so that
# Ninja holds it done until a source or header changes. clang gives the
# project's warnings from its front end, which -fsyntax-only runs whole
# (templates instantiated, the flow analyses of -Wuninitialized and the
# like). Only a few need code generation: -Watomic-alignment (a misaligned
# or oversized atomic operation) and the back end's -Wattribute-warning (a
# call of a function declared with the `warning` attribute; glibc's are
# _FORTIFY_SOURCE's, which this build does not set); no code checked here
# uses either.

get_filename_component(TESSEL_WARNINGS_ONLY ${CMAKE_CURRENT_LIST_DIR}/../scripts/warnings_only.sh ABSOLUTE)

# The fuzz build's programs, to be linked and run.
function(tessel_fuzz_programs)
  set_property(GLOBAL APPEND PROPERTY TESSEL_FUZZ_PROGRAMS ${ARGN})
endfunction()

# out: the build's targets in dir and the directories below it.
function(tessel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    tessel_targets_below(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# out: targets, with every target of the build they link, however deeply.
function(tessel_linked_closure targets out)
  set(closure "")
  set(pending ${targets})
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${target})
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(TARGET "${item}")
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND pending ${item})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

function(tessel_check_the_rest_for_warnings)
  get_property(programs GLOBAL PROPERTY TESSEL_FUZZ_PROGRAMS)
  foreach(program ${programs})
    if(NOT TARGET ${program})
      message(FATAL_ERROR "The fuzz build names ${program} a program to link, but it is no target")
    endif()
  endforeach()
  tessel_linked_closure("${programs}" built)
  tessel_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target IN_LIST built OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    set_target_properties(
      ${target} PROPERTIES C_COMPILER_LAUNCHER "${TESSEL_WARNINGS_ONLY};compile"
                           CXX_COMPILER_LAUNCHER "${TESSEL_WARNINGS_ONLY};compile"
                           C_LINKER_LAUNCHER "${TESSEL_WARNINGS_ONLY};link"
                           CXX_LINKER_LAUNCHER "${TESSEL_WARNINGS_ONLY};link")
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tessel_check_the_rest_for_warnings)
