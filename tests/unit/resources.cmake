# Reads the compiled Windows resources back; and installs the desktop files into a scratch
# prefix and checks what lands where. Run with -P, this file is that install check.
if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${PREFIX}"
                          --component zentrova_desktop
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${_result}")
  endif()
  set(_expected
      "share/applications/com.zentrova.app.desktop=${SOURCE_DIR}/packaging/com.zentrova.app.desktop"
      "share/icons/hicolor/256x256/apps/com.zentrova.app.png=${SOURCE_DIR}/icons/icon.png")
  foreach(_pair IN LISTS _expected)
    string(REPLACE "=" ";" _pair "${_pair}")
    list(GET _pair 0 _installed)
    list(GET _pair 1 _source)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PREFIX}/${_installed}" "${_source}"
                    RESULT_VARIABLE _different)
    if(NOT _different EQUAL 0)
      message(FATAL_ERROR "${_installed} is missing or differs from ${_source}")
    endif()
  endforeach()
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}"
                          "${PREFIX}/share/applications/com.zentrova.app.desktop"
                  RESULT_VARIABLE _invalid)
  if(NOT _invalid EQUAL 0)
    message(FATAL_ERROR "the desktop entry does not validate")
  endif()
  return()
endif()

add_executable(resources_check unit/resources_check.cpp)
add_dependencies(resources_check zentrova_windows_resources)
target_link_libraries(resources_check PRIVATE GTest::gtest GTest::gtest_main zentrova_warnings)
target_compile_definitions(resources_check PRIVATE
    ZENTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZENTROVA_RESOURCES_RES="${PROJECT_BINARY_DIR}/packaging/zentrova.res")
gtest_discover_tests(resources_check DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
add_test(NAME resources_desktop_install
         COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DBINARY_DIR=${PROJECT_BINARY_DIR}
                 -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/resources_desktop_install
                 -DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE}
                 -P "${CMAKE_CURRENT_LIST_FILE}")
set_tests_properties(resources_desktop_install PROPERTIES LABELS unit)
