# vexa_push_folder_tests(<name> LIBS ...): every .cpp of the calling folder as one test program.
function(vexa_push_folder_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vexa_push_test_support GTest::gmock GTest::gtest GTest::gtest_main
                        Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 400 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
