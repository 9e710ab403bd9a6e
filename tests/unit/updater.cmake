# The updater component's tests: versions, manifest reader, settings and checker, the prompt
# payload, and the HTTP exchange against a scripted stand-in on loopback.
#
# They build the updater, the URL parser and the libsoup client from their own sources rather
# than linking shell_core and shell_gtk whole, so they build and run even while other parts of
# the shell are in progress.
file(GLOB _updater_url_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/shell/core/url*.cpp")
file(GLOB _updater_plugin_sources CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/shell/plugins/updater/*.cpp")
add_library(updater_under_test STATIC
            ${_updater_url_sources} ${_updater_plugin_sources}
            "${PROJECT_SOURCE_DIR}/shell/core/version.cpp"
            "${PROJECT_SOURCE_DIR}/shell/core/rfc3339.cpp"
            "${PROJECT_SOURCE_DIR}/shell/gtk/http_client_soup.cpp"
            "${PROJECT_SOURCE_DIR}/src/lib/update_prompt_payload.cpp")
target_include_directories(updater_under_test
    PUBLIC "${PROJECT_SOURCE_DIR}/shell/include" "${PROJECT_SOURCE_DIR}/src"
    PRIVATE "${PROJECT_SOURCE_DIR}/shell/core" "${PROJECT_SOURCE_DIR}/shell/plugins")
target_link_libraries(updater_under_test PUBLIC nlohmann_json::nlohmann_json
                      PRIVATE zentrova_warnings PkgConfig::IDN2 PkgConfig::ICU PkgConfig::SOUP
                              PkgConfig::GIO)

foreach(_name IN ITEMS version_check update_manifest_check update_checker_check update_http_check
                       update_prompt_payload_check)
  add_executable(${_name} "${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp")
  target_link_libraries(${_name} PRIVATE updater_under_test GTest::gtest GTest::gtest_main
                        zentrova_warnings)
  target_compile_definitions(${_name} PRIVATE ZENTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endforeach()
