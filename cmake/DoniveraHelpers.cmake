# SPDX-License-Identifier: Apache-2.0
# Shared build helpers: warnings for our own targets and one way to declare a test.

function(donivera_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports false -Wrestrict on std::string concatenation inlined at -O3 (GCC bug 105651).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(DONIVERA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# GTK and WebKit are not built with the sanitizers: name their process-lifetime allocations and
# their own locking (full stacks, so that the toolkit's frames are seen). For tests that drive them.
function(donivera_toolkit_sanitizer_environment out)
  set(supp "${PROJECT_SOURCE_DIR}/tests/sanitizers")
  set(${out} "ASAN_OPTIONS=fast_unwind_on_malloc=0" "LSAN_OPTIONS=suppressions=${supp}/lsan.supp"
             "TSAN_OPTIONS=halt_on_error=1 suppressions=${supp}/tsan.supp" PARENT_SCOPE)
endfunction()

# donivera_add_test(<name> SOURCES <files...> LABELS <labels...> [LIBS <targets...>])
# One GoogleTest executable; each test case becomes a CTest test carrying all the labels.
function(donivera_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/sanitizers/TsanDefaults.cpp)
  target_link_libraries(${name} PRIVATE donivera GTest::gmock GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE DONIVERA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             DONIVERA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  donivera_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens a list passed in PROPERTIES, keeping only the first label, so
  # the labels are set once the discovered tests are known (this file runs after discovery's).
  set(properties "LABELS \"${T_LABELS}\"")
  if("browser" IN_LIST T_LABELS)
    donivera_toolkit_sanitizer_environment(environment)
    string(APPEND properties " ENVIRONMENT \"${environment}\"")
  endif()
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${labels_file}"
    "foreach(t IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ${properties})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
