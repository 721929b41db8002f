# Install rules: the library with its versioned SONAME, the header, a CMake package
# (find_package(quillon 1.0 CONFIG REQUIRED) gives quillon::quillon) and quillon.pc.
#
# Included from the top-level CMakeLists.txt when QUILLON_INSTALL is on.
include(CMakePackageConfigHelpers)

if(QUILLON_SHARED)
  set(QUILLON_SHARED_LIBRARY ON)
else()
  set(QUILLON_SHARED_LIBRARY OFF)
endif()

set(QUILLON_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/quillon"
    CACHE STRING "Where the CMake package files are installed, relative to the prefix")
set(QUILLON_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    CACHE STRING "Where quillon.pc is installed, relative to the prefix")

install(TARGETS quillon
  EXPORT quillonTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/quillon.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# ---- CMake package --------------------------------------------------------------------------

install(EXPORT quillonTargets
  NAMESPACE quillon::
  DESTINATION ${QUILLON_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quillonConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quillonConfig.cmake
  INSTALL_DESTINATION ${QUILLON_CMAKE_DIR})
# 1.x releases keep the interface: a request for 1.0 takes any 1.y, never 2.0.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quillonConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quillonConfig.cmake
  ${PROJECT_BINARY_DIR}/quillonConfigVersion.cmake
  DESTINATION ${QUILLON_CMAKE_DIR}
  COMPONENT development)

# ---- pkg-config -----------------------------------------------------------------------------

# With relative install directories the file finds the prefix from its own place, so it stays
# right under `cmake --install --prefix`, DESTDIR staging and a moved installation.
if(IS_ABSOLUTE "${QUILLON_PKGCONFIG_DIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}"
   OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUILLON_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUILLON_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QUILLON_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH QUILLON_PC_TO_PREFIX "/${QUILLON_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" QUILLON_PC_TO_PREFIX "${QUILLON_PC_TO_PREFIX}")
  set(QUILLON_PC_PREFIX "\${pcfiledir}/${QUILLON_PC_TO_PREFIX}")
  set(QUILLON_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QUILLON_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A static library's users must see the header's QUILLON_STATIC, as the exported target gives it.
if(QUILLON_SHARED_LIBRARY)
  set(QUILLON_PC_CFLAGS "")
else()
  set(QUILLON_PC_CFLAGS " -DQUILLON_STATIC")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon.pc.in ${PROJECT_BINARY_DIR}/quillon.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillon.pc
  DESTINATION ${QUILLON_PKGCONFIG_DIR}
  COMPONENT development)
