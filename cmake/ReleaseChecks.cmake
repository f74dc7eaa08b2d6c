# A release build must not talk to its servers in clear, must not update from this machine and
# carries no test trust or test commands. Included at configure time; also runs on its own
# (`cmake -DCMAKE_BUILD_TYPE=... -DZORAVIN_...=... -P cmake/ReleaseChecks.cmake`) for its test.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  if(NOT ZORAVIN_SERVER_BASE_URL MATCHES "^https://[^/:]")
    message(FATAL_ERROR "release builds need an https ZORAVIN_SERVER_BASE_URL (got \"${ZORAVIN_SERVER_BASE_URL}\")")
  endif()
  string(TOLOWER "${ZORAVIN_UPDATE_HOST}" update_host)
  string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" update_host "${update_host}")
  string(REGEX REPLACE "\\.$" "" update_host "${update_host}")
  if(update_host STREQUAL "" OR update_host MATCHES "^127\\.[0-9.]+$" OR update_host MATCHES "^0+(\\.0+)*$"
     OR update_host MATCHES "^(.*\\.)?localhost$" OR update_host MATCHES "^(0*:)*:?0*1$" OR update_host STREQUAL "::"
     OR update_host MATCHES "^::ffff:127\\.")
    message(FATAL_ERROR "release builds need a public ZORAVIN_UPDATE_HOST, not a loopback address (got \"${ZORAVIN_UPDATE_HOST}\")")
  endif()
  if(ZORAVIN_TEST_BUILD)
    message(FATAL_ERROR "ZORAVIN_TEST_BUILD must be OFF in a release build")
  endif()
  if(ZORAVIN_TEST_CA_FILE)
    message(FATAL_ERROR "ZORAVIN_TEST_CA_FILE must stay empty in a release build")
  endif()
endif()
if(ZORAVIN_TEST_CA_FILE AND NOT ZORAVIN_TEST_BUILD)
  message(FATAL_ERROR "ZORAVIN_TEST_CA_FILE needs ZORAVIN_TEST_BUILD=ON")
endif()
