# The permission tests need only the permission authority and the compiled-in tables, so they link
# those alone rather than the whole program and the GTK back end. Their files end in "_tests.cpp"
# to stay out of the one-program-per-file glob.
foreach(_name IN ITEMS permissions_tests permission_tables_tests)
  add_executable(${_name} "${CMAKE_CURRENT_LIST_DIR}/${_name}.cpp"
                 "${PROJECT_SOURCE_DIR}/src/configuration/permission_manifests.cpp"
                 "${PROJECT_SOURCE_DIR}/src/configuration/granted_commands.cpp")
  target_include_directories(${_name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${_name} PRIVATE shell_core GTest::gtest GTest::gtest_main
                        zentrova_warnings)
  gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endforeach()
