# The language's words, written at build time from the interpreter's keyword
# table (tessel/tokenizer.h) by tessel-words: the page's highlighter module,
# the keywords' kinds and forms, the editors' grammars, and the language
# server's hover text (the forms joined with the reference's sections by
# tools/reference_hints.py, which stops the build where the reference's tables
# and the keyword table disagree). The fuzz dictionary is written by the fuzz
# folder. make install puts the editors' files in share/tessel/editors.
add_executable(tessel-words tools/host/language_words.cpp)
target_link_libraries(tessel-words PRIVATE tessel_tools)

set(generated ${CMAKE_BINARY_DIR}/generated)
set(TESSEL_EDITORS ${generated}/editors)
set(TESSEL_VIM_FTDETECT ${CMAKE_SOURCE_DIR}/editors/vim/ftdetect/tesselbasic.vim)
add_custom_command(
  OUTPUT ${generated}/language.js ${generated}/keywords.json ${generated}/reference_hints.inc
         ${TESSEL_EDITORS}/vim/syntax/tesselbasic.vim ${TESSEL_EDITORS}/vim/ftdetect/tesselbasic.vim
         ${TESSEL_EDITORS}/textmate/tessel-basic.tmLanguage.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSEL_EDITORS}/vim/syntax ${TESSEL_EDITORS}/vim/ftdetect
          ${TESSEL_EDITORS}/textmate
  COMMAND tessel-words --js ${generated}/language.js --json ${generated}/keywords.json
          --vim ${TESSEL_EDITORS}/vim/syntax/tesselbasic.vim
          --textmate ${TESSEL_EDITORS}/textmate/tessel-basic.tmLanguage.json
  COMMAND ${CMAKE_COMMAND} -E copy ${TESSEL_VIM_FTDETECT} ${TESSEL_EDITORS}/vim/ftdetect/tesselbasic.vim
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/reference_hints.py ${CMAKE_SOURCE_DIR}/docs/language.md
          --words ${generated}/keywords.json --cpp ${generated}/reference_hints.inc
  DEPENDS tessel-words ${TESSEL_VIM_FTDETECT} ${CMAKE_SOURCE_DIR}/tools/reference_hints.py
          ${CMAKE_SOURCE_DIR}/docs/language.md
  COMMENT "The language's words for the page, the editors and the language server"
  VERBATIM)
add_custom_target(language_words ALL DEPENDS ${generated}/language.js ${generated}/reference_hints.inc
                                             ${TESSEL_EDITORS}/textmate/tessel-basic.tmLanguage.json)
include(GNUInstallDirs)
install(DIRECTORY ${TESSEL_EDITORS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tessel/editors)
