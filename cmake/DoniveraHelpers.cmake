# Shared build helpers: warnings for our own targets and one way to declare a test.

function(donivera_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(DONIVERA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# donivera_add_test(<name> SOURCES <files...> LABELS <labels...> [LIBS <targets...>])
# One GoogleTest executable; each test case becomes a CTest test carrying the labels.
function(donivera_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE donivera GTest::gmock GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE DONIVERA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             DONIVERA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  donivera_warnings(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
