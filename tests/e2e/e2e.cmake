# Every tests/e2e/test_*.py is one ctest test, run in its own sandbox (namespaces, X server and
# site of its own), so the tests may run in parallel. A file may ask for a longer time limit with a
# line "# ctest-timeout: SECONDS".
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_e2e_dir "${CMAKE_CURRENT_LIST_DIR}")
file(GLOB _e2e_tests CONFIGURE_DEPENDS "${_e2e_dir}/test_*.py")
foreach(_test IN LISTS _e2e_tests)
  get_filename_component(_module "${_test}" NAME_WE)
  string(REGEX REPLACE "^test_" "e2e_" _name "${_module}")
  set(_timeout 300)
  file(STRINGS "${_test}" _timeout_line REGEX "^# ctest-timeout: [0-9]+$" LIMIT_COUNT 1)
  if(_timeout_line)
    string(REGEX REPLACE "^# ctest-timeout: " "" _timeout "${_timeout_line}")
  endif()
  add_test(NAME ${_name}
           COMMAND "${_e2e_dir}/sandbox" "${Python3_EXECUTABLE}" -m unittest -v ${_module}
           WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set(_environment
      "ZENTROVA_E2E_RESULTS=${CMAKE_BINARY_DIR}/e2e-results/${_name}"
      "ZENTROVA_E2E_PYTHON=${Python3_EXECUTABLE}")
  # The program target may not exist while the tree is half-written; tests that need it skip.
  if(TARGET zentrova)
    list(APPEND _environment "ZENTROVA_PROGRAM=$<TARGET_FILE:zentrova>")
  endif()
  # The failure builds exist only with ZENTROVA_TEST_FAILURES; tests that need them skip otherwise.
  if(TARGET zentrova_fail_menu)
    list(APPEND _environment "ZENTROVA_FAIL_MENU_PROGRAM=$<TARGET_FILE:zentrova_fail_menu>")
  endif()
  if(TARGET zentrova_fail_config)
    list(APPEND _environment "ZENTROVA_FAIL_CONFIG_PROGRAM=$<TARGET_FILE:zentrova_fail_config>")
  endif()
  set_tests_properties(${_name} PROPERTIES LABELS e2e TIMEOUT ${_timeout}
                       ENVIRONMENT "${_environment}")
endforeach()
