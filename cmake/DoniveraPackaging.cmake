# SPDX-License-Identifier: Apache-2.0
# pkg-config file for hosts that do not build with CMake; find_package's config is installed with
# the library target.
include(GNUInstallDirs)

# A static library leaves its dependencies to the host's link, so they must be public there.
get_target_property(donivera_type donivera TYPE)
if(donivera_type STREQUAL "STATIC_LIBRARY")
  set(DONIVERA_PC_REQUIRES "Requires")
  set(DONIVERA_PC_THREADS "-pthread")
  set(DONIVERA_PC_PRIVATE_LIBS "")
else()
  set(DONIVERA_PC_REQUIRES "Requires.private")
  set(DONIVERA_PC_THREADS "")
  set(DONIVERA_PC_PRIVATE_LIBS "Libs.private: -pthread")
endif()
# Relative to the file itself, so that the tree works wherever it is installed (--prefix).
set(donivera_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH DONIVERA_PC_UP /root/${donivera_pc_dir} /root)
string(REGEX REPLACE "/$" "" DONIVERA_PC_UP "${DONIVERA_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/donivera.pc.in ${PROJECT_BINARY_DIR}/donivera.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/donivera.pc DESTINATION ${donivera_pc_dir})

# Each backend installs as its own target and export set (its folder under donivera/platform); its
# pkg-config file is made here with the core's, in the backend's component.
foreach(backend webkitgtk webkitgtk6 network qt)
  if(TARGET donivera_${backend})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/donivera-${backend}.pc.in
      ${PROJECT_BINARY_DIR}/donivera-${backend}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/donivera-${backend}.pc DESTINATION ${donivera_pc_dir}
      COMPONENT ${backend})
  endif()
endforeach()
