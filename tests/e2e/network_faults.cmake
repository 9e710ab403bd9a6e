# The network-fault tests run the update exchange probe for the cases that need only the exchange.
if(TEST e2e_network_faults)
  set_property(TEST e2e_network_faults APPEND PROPERTY ENVIRONMENT
               "ZENTROVA_UPDATE_PROBE=$<TARGET_FILE:update_exchange_probe>")
endif()
