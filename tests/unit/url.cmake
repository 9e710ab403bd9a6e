# The URL parser's conformance run over the Web Platform Tests data. The data lives in the shared
# folder beside the clone; the program takes another path as its first argument.
add_executable(url_conformance "${CMAKE_CURRENT_LIST_DIR}/url_conformance.cpp")
target_link_libraries(url_conformance PRIVATE shell_core nlohmann_json::nlohmann_json
                      zentrova_warnings)
target_compile_definitions(url_conformance PRIVATE
    ZENTROVA_URL_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata/url/urltestdata.json")
add_test(NAME url_conformance
         COMMAND url_conformance "${PROJECT_SOURCE_DIR}/../shared/testdata/url/urltestdata.json")
set_tests_properties(url_conformance PROPERTIES LABELS unit)
