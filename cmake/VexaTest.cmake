# vexa_add_test(<name> SOURCES ... LIBS ...): one GoogleTest program registered with CTest.
# Test programs land in bin/ beside the libraries, so the module loader finds them as the real
# programs do.
function(vexa_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vexa_test_support GTest::gmock GTest::gtest GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE VEXA_BIN_DIR="${VEXA_BIN_DIR}")
  # A parameterised case is named by its name generator, never by the bytes of its parameter.
  # Listing the tests of a sanitizer build on a busy machine can take longer than the 5 s default.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES TIMEOUT 180)
endfunction()

# vexa_folder_tests(<name> LIBS ...): every .cpp of the calling test folder as one test program.
function(vexa_folder_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    vexa_add_test(${name} SOURCES ${srcs} LIBS ${T_LIBS})
  endif()
endfunction()
