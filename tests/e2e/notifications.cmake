# A recording desktop notification service for tests/e2e/test_permission_prompts.py.
add_executable(notification_server "${CMAKE_CURRENT_LIST_DIR}/probes/notification_server.cpp")
target_link_libraries(notification_server PRIVATE PkgConfig::GIO zentrova_warnings)
if(TEST e2e_permission_prompts)
  set_property(TEST e2e_permission_prompts APPEND PROPERTY ENVIRONMENT
               "ZENTROVA_NOTIFICATION_SERVER=$<TARGET_FILE:notification_server>")
endif()
