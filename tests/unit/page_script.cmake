# The update prompt page script, run in Debian's chromium (/usr/bin/chromium, package chromium)
# through playwright-core by node's test runner, one ctest test per file. ctest builds nothing, so
# the first test brings the built script up to date for the others.
get_target_property(_page_script_file zentrova_page_script ZENTROVA_SCRIPT_FILE)

add_test(NAME page_script_build
         COMMAND "${CMAKE_COMMAND}" --build "${PROJECT_BINARY_DIR}" --target zentrova_page_script)
set_tests_properties(page_script_build PROPERTIES FIXTURES_SETUP page_script_built
                     LABELS page-script)

file(GLOB _page_script_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/page-script/*.test.mjs")
foreach(_test IN LISTS _page_script_tests)
  get_filename_component(_name "${_test}" NAME)
  string(REGEX REPLACE "\\.test\\.mjs$" "" _name "${_name}")
  add_test(NAME page_script_${_name} COMMAND "${ZENTROVA_NODE_EXECUTABLE}" --test "${_test}")
  set_tests_properties(page_script_${_name} PROPERTIES
      ENVIRONMENT "ZENTROVA_PAGE_SCRIPT=${_page_script_file}"
      FIXTURES_REQUIRED page_script_built
      LABELS page-script
      TIMEOUT 300)
endforeach()
