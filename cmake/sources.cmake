# Source lists that several builds share: each list is kept here once.

# The static check, as tessel-run, tessel-bake, the page, the tests and the
# fuzzers build it (with the loader and the tokenizer beside it).
set(TESSEL_CHECK_SOURCES
    ${CMAKE_SOURCE_DIR}/tools/host/program_check.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/wording.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/program_model.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/walk.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/passes.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/output.cpp)
