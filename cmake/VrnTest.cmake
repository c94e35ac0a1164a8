# vrn_add_test(name SOURCES a.cpp b.cpp LIBS x y [RESOURCE_LOCK r])
# One GoogleTest executable, discovered by CTest, run offscreen with a fixture folder.
# Tests of executables that name the same RESOURCE_LOCK never run at the same time.
function(vrn_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VRN_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    VRN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VRN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()
