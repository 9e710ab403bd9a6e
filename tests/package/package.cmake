# The Debian package: tests/package/test_package.py has scripts/package build it in a release build
# of its own (build/package), checks it, installs it on this machine with apt, starts the installed
# program in the end-to-end sandbox and removes it. A sanitizer build would only repeat it: the
# package's build does not depend on this one.
if(NOT ZENTROVA_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME package
           COMMAND "${Python3_EXECUTABLE}" -m unittest -v test_package
           WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
  # Two compile jobs, and ctest counts them, so the package's build leaves room for the tests
  # running beside it. Its cost starts it first on a fresh build (ctest has no timings yet), so
  # the build runs beside the other tests rather than after them.
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 2400 PROCESSORS 2 COST 600
      ENVIRONMENT "ZENTROVA_PACKAGE_BUILD_DIR=${CMAKE_BINARY_DIR}/package;CMAKE_BUILD_PARALLEL_LEVEL=2;ZENTROVA_E2E_RESULTS=${CMAKE_BINARY_DIR}/e2e-results/package;ZENTROVA_E2E_PYTHON=${Python3_EXECUTABLE};PYTHONDONTWRITEBYTECODE=1")
endif()
