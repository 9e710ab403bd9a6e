# The URL parser's conformance run over the Web Platform Tests data. The data lives in the shared
# folder beside the clone (or beside the folder of work trees that holds this one); the program
# takes another path as its first argument.
find_path(ZENTROVA_URL_TESTDATA_DIR urltestdata.json
          PATHS "${PROJECT_SOURCE_DIR}/../shared/testdata/url"
                "${PROJECT_SOURCE_DIR}/../../shared/testdata/url"
          NO_DEFAULT_PATH)
if(NOT ZENTROVA_URL_TESTDATA_DIR)
  set(ZENTROVA_URL_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata/url")
endif()
add_executable(url_conformance "${CMAKE_CURRENT_LIST_DIR}/url_conformance.cpp")
target_link_libraries(url_conformance PRIVATE shell_core nlohmann_json::nlohmann_json PkgConfig::ICU
                      zentrova_warnings)
target_compile_definitions(url_conformance PRIVATE
    ZENTROVA_URL_TESTDATA="${ZENTROVA_URL_TESTDATA_DIR}/urltestdata.json")
add_test(NAME url_conformance
         COMMAND url_conformance "${ZENTROVA_URL_TESTDATA_DIR}/urltestdata.json")
set_tests_properties(url_conformance PROPERTIES LABELS ${ZENTROVA_UNIT_LABEL})
