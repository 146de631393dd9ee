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

# The WebKitGTK backend installs as its own target and export set (donivera/platform/webkitgtk);
# its pkg-config file is made here with the core's.
if(TARGET donivera_webkitgtk)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/donivera-webkitgtk.pc.in
    ${PROJECT_BINARY_DIR}/donivera-webkitgtk.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/donivera-webkitgtk.pc DESTINATION ${donivera_pc_dir}
    COMPONENT webkitgtk)
endif()
if(TARGET donivera_webkitgtk6)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/donivera-webkitgtk6.pc.in
    ${PROJECT_BINARY_DIR}/donivera-webkitgtk6.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/donivera-webkitgtk6.pc DESTINATION ${donivera_pc_dir}
    COMPONENT webkitgtk6)
endif()

if(TARGET donivera_network)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/donivera-network.pc.in
    ${PROJECT_BINARY_DIR}/donivera-network.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/donivera-network.pc DESTINATION ${donivera_pc_dir}
    COMPONENT network)
endif()
