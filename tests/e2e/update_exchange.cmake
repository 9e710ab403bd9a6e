# The update exchange probe: one check_for_update_release per start, with the program's own
# settings, for tests/e2e/test_update_exchange.py, which drives it against the stand-in HTTPS site.
add_executable(update_exchange_probe "${CMAKE_CURRENT_LIST_DIR}/probes/update_exchange_probe.cpp")
target_link_libraries(update_exchange_probe PRIVATE zentrova_program shell_gtk shell_core
                      PkgConfig::GIO zentrova_warnings)
if(TEST e2e_update_exchange)
  set_property(TEST e2e_update_exchange APPEND PROPERTY ENVIRONMENT
               "ZENTROVA_UPDATE_PROBE=$<TARGET_FILE:update_exchange_probe>")
endif()
