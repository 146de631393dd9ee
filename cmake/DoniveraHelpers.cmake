# SPDX-License-Identifier: Apache-2.0
# Shared build helpers: warnings for our own targets, one way to declare a test, and the rule for
# which headers are installed.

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

# donivera_install_public_headers(DIRECTORY <dir> [COMPONENT <name>] [EXCLUDE <subdirs...>])
# Installs every header under <dir> that a host may include, at its place under
# include/donivera: all but internal/ folders, tests and test data. Headers of the subfolders in
# EXCLUDE are left to the component that installs them. Each header is also added to the global
# property DONIVERA_PUBLIC_HEADERS, which the reference reads, so the two cannot drift apart.
function(donivera_install_public_headers)
  cmake_parse_arguments(H "" "DIRECTORY;COMPONENT" "EXCLUDE" ${ARGN})
  if(NOT H_COMPONENT)
    set(H_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
  endif()
  get_filename_component(dir "${H_DIRECTORY}" ABSOLUTE)
  set(root "${PROJECT_SOURCE_DIR}/donivera")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.h")
  list(SORT headers)
  foreach(header IN LISTS headers)
    if(header MATCHES "(^|/)(internal|testdata)/" OR header MATCHES "_test\\.h$")
      continue()
    endif()
    set(excluded FALSE)
    foreach(sub IN LISTS H_EXCLUDE)
      if(header MATCHES "^${sub}/")
        set(excluded TRUE)
      endif()
    endforeach()
    if(excluded)
      continue()
    endif()
    file(RELATIVE_PATH place "${root}" "${dir}/${header}")
    get_filename_component(place_dir "${place}" DIRECTORY)
    install(FILES "${dir}/${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/donivera/${place_dir}"
            COMPONENT ${H_COMPONENT})
    set_property(GLOBAL APPEND PROPERTY DONIVERA_PUBLIC_HEADERS "${dir}/${header}")
  endforeach()
endfunction()
