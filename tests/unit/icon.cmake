# The window-icon check links only the embedded pixels and libpng, so it builds and runs even
# when the rest of the program does not.
add_executable(icon_pixels_check unit/icon_check.cpp)
target_link_libraries(icon_pixels_check PRIVATE zentrova_icon_pixels PkgConfig::PNG GTest::gtest
                      GTest::gtest_main zentrova_warnings)
target_compile_definitions(icon_pixels_check PRIVATE ZENTROVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(icon_pixels_check DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
