# The VS Code extension (editors/vscode/): the vsix target packs it with
# @vscode/vsce into build/tessel-VERSION.vsix (make vsix), and its tests drive
# tessel-dap through VS Code's own debug client. The extension is staged in
# ${CMAKE_BINARY_DIR}/vscode: the manifest and its files, the grammar the
# keyword table gives (written here, never kept in the extension's folder),
# and the entry bundled with the language client, so that the package holds
# no node_modules. Included by the page's build, after cmake/web.cmake, whose
# tessel-words it takes; the tests take the host build's tools, as the page's
# do.

set(TESSEL_VSCODE ${CMAKE_SOURCE_DIR}/editors/vscode)
set(TESSEL_VSCODE_BIN ${TESSEL_VSCODE}/node_modules/.bin)
set(TESSEL_VSCODE_STAMP ${TESSEL_VSCODE}/node_modules/.package-lock.json)
# As the page's: the lock file's versions; once in the cache, no network.
add_custom_command(
  OUTPUT ${TESSEL_VSCODE_STAMP}
  COMMAND ${NPM} ci --prefer-offline --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${TESSEL_VSCODE}
  DEPENDS ${TESSEL_VSCODE}/package.json ${TESSEL_VSCODE}/package-lock.json
  COMMENT "The VS Code extension's npm packages"
  VERBATIM)

set(stage ${CMAKE_BINARY_DIR}/vscode)
set(TESSEL_VSIX ${CMAKE_SOURCE_DIR}/build/tessel-${PROJECT_VERSION}.vsix)
set(TESSEL_VSCODE_FILES package.json README.md language-configuration.json .vscodeignore)
list(TRANSFORM TESSEL_VSCODE_FILES PREPEND ${TESSEL_VSCODE}/)
add_custom_command(
  OUTPUT ${TESSEL_VSIX}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/syntaxes
  COMMAND ${CMAKE_COMMAND} -E copy ${TESSEL_VSCODE_FILES} ${stage}
  COMMAND ${CMAKE_BINARY_DIR}/host-tools/tessel-words --textmate ${stage}/syntaxes/tessel-basic.tmLanguage.json
  COMMAND ${TESSEL_VSCODE_BIN}/esbuild ${TESSEL_VSCODE}/extension.js --bundle --platform=node --format=cjs
          --target=node18 --external:vscode --minify --log-level=warning --outfile=${stage}/extension.js
  # No LICENSE or repository in the manifest, so no question of vsce's.
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${TESSEL_VSCODE_BIN}/vsce package --no-dependencies --skip-license
          --allow-missing-repository -o ${TESSEL_VSIX}
  DEPENDS ${TESSEL_VSCODE_STAMP} ${TESSEL_VSCODE_FILES} ${TESSEL_VSCODE}/extension.js
          ${CMAKE_BINARY_DIR}/host-tools/tessel-words tessel-words_tool
  COMMENT "The VS Code extension, ${TESSEL_VSIX}"
  VERBATIM)
add_custom_target(vsix ALL DEPENDS ${TESSEL_VSIX})

# The tests: the extension as packed and as VS Code would start it, and
# tessel-dap driven by VS Code's debug client on each target of
# TESSEL_DAP_TARGETS (its launch arguments are the script's table).
set(TESSEL_VSCODE_TEST_ENV
    "SOURCE_DIR=${CMAKE_SOURCE_DIR};VSIX=${TESSEL_VSIX};HOST_BUILD=${CMAKE_SOURCE_DIR}/build/host;FIRMWARE=${CMAKE_SOURCE_DIR}/build/firmware/tessel_fw"
)
add_test(NAME vscode.dap_through_the_client COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/vscode/dap_client_test.mjs)
add_test(NAME vscode.extension COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/vscode/extension_test.py)
set_tests_properties(vscode.dap_through_the_client vscode.extension PROPERTIES ENVIRONMENT "${TESSEL_VSCODE_TEST_ENV}"
                                                                                 TIMEOUT 1800)
