# GoogleTest from Debian's sources, built with this project's compiler (so the cross build gets
# a Windows copy too).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# zoravin_add_test(NAME <name> SOURCES <files...> LIBS <targets...>): one GoogleTest executable,
# registered with CTest (run through the cross-compiling emulator, Wine, in the win64 build).
function(zoravin_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(WIN32)
    target_link_options(${T_NAME} PRIVATE -static)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
endfunction()

# zoravin_add_fuzzer(NAME <fuzz_name> SOURCES <files...> LIBS <targets...>): a libFuzzer target,
# built only with -DZORAVIN_FUZZ=ON and clang (`make fuzz`).
option(ZORAVIN_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ZORAVIN_FUZZ)
  add_custom_target(zoravin_fuzzers)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
function(zoravin_add_fuzzer)
  if(NOT ZORAVIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zoravin_fuzzers ${F_NAME})
endfunction()
