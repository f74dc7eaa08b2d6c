# Runs cmake/ReleaseChecks.cmake on a table of settings: each case either configures or is refused.
cmake_minimum_required(VERSION 3.25)
set(good_url "https://community.zoravin.example")
set(good_host "updates.zoravin.example")
# name | build type | server base URL | update host | extra | expected (pass/fail)
set(cases
  "release ok|Release|${good_url}|${good_host}||pass"
  "http server|Release|http://community.zoravin.example|${good_host}||fail"
  "default server|Release|http://127.0.0.1:8081|${good_host}||fail"
  "empty server|Release||${good_host}||fail"
  "https without host|Release|https://|${good_host}||fail"
  "update host 127.0.0.1|Release|${good_url}|127.0.0.1||fail"
  "update host 127.8.0.3|Release|${good_url}|127.8.0.3||fail"
  "update host localhost|Release|${good_url}|LocalHost||fail"
  "update host sub.localhost.|Release|${good_url}|a.localhost.||fail"
  "update host ::1|Release|${good_url}|::1||fail"
  "update host [::1]|Release|${good_url}|[::1]||fail"
  "update host 0:0:0:0:0:0:0:1|Release|${good_url}|0:0:0:0:0:0:0:1||fail"
  "update host 0.0.0.0|Release|${good_url}|0.0.0.0||fail"
  "update host empty|Release|${good_url}|||fail"
  "test build in release|Release|${good_url}|${good_host}|-DZORAVIN_TEST_BUILD=ON|fail"
  "test CA in release|Release|${good_url}|${good_host}|-DZORAVIN_TEST_CA_FILE=/tmp/ca.pem|fail"
  "test CA without test build|RelWithDebInfo|http://127.0.0.1:8081|127.0.0.1|-DZORAVIN_TEST_CA_FILE=/tmp/ca.pem|fail"
  "development build|RelWithDebInfo|http://127.0.0.1:8081|127.0.0.1||pass"
  "test build|RelWithDebInfo|http://127.0.0.1:8081|127.0.0.1|-DZORAVIN_TEST_BUILD=ON|pass")
set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 type)
  list(GET fields 2 url)
  list(GET fields 3 host)
  list(GET fields 4 extra)
  list(GET fields 5 expected)
  set(args -DCMAKE_BUILD_TYPE=${type} -DZORAVIN_SERVER_BASE_URL=${url} -DZORAVIN_UPDATE_HOST=${host})
  if(extra)
    list(APPEND args ${extra})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${SOURCE_DIR}/cmake/ReleaseChecks.cmake
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "${name}: expected ${expected}, got ${got} ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} release configure case(s) wrong")
endif()
