# Run before the page script build: the npm packages come from the lock file, installed by setup.
if(NOT EXISTS "${PAGE_SCRIPT_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR
    "The page script's npm packages are not installed (${PAGE_SCRIPT_DIR}/node_modules is "
    "missing). Run scripts/setup, or: npm ci --prefix page-script")
endif()
