# The installed layout, every path relative to the prefix so that an installed copy can be moved as a
# whole:
#
#     lib/libCorvaneFoundation.so*                       the library with its soname links
#     include/CorvaneFoundation/                          the public headers
#     share/CorvaneFoundation/                            the library's bundle, found beside the library
#     lib/cmake/CorvaneFoundation/                        the CMake package (Corvane::Foundation)
#     lib/pkgconfig/corvane-foundation.pc                 the pkg-config file
#
# The library finds its bundle at <libdir>/../share/CorvaneFoundation, so the bundle follows the
# library's folder. The tools install themselves into the bundle's Resources (tools/).
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneFoundation)
set(CORVANE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set_target_properties(CorvaneFoundation PROPERTIES EXPORT_NAME Foundation)
install(TARGETS CorvaneFoundation EXPORT CorvaneFoundationTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Headers go to include/, where the target's interface names them (src/CMakeLists.txt).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/CorvaneFoundation DESTINATION include
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/CorvaneFoundation/ DESTINATION ${CORVANE_INSTALL_BUNDLEDIR}
  PATTERN .gitkeep EXCLUDE)

# The CMake package.
install(EXPORT CorvaneFoundationTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvaneFoundationConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneFoundationConfig.cmake
  INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
# The soname carries the major version: a program built against one major version runs with any
# later release of it.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CorvaneFoundationConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CorvaneFoundationConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/CorvaneFoundationConfigVersion.cmake
  DESTINATION ${CORVANE_INSTALL_CMAKEDIR})

# The pkg-config file names its prefix relative to its own folder (${pcfiledir}).
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX /prefix/${CORVANE_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" CORVANE_PC_TO_PREFIX ${CORVANE_PC_TO_PREFIX})
# tl-expected is header-only and ships no pkg-config file: its folder goes into Cflags unless the
# compiler searches it anyway.
set(CORVANE_PC_EXPECTED_CFLAGS "")
get_target_property(expected_include_dirs tl::expected INTERFACE_INCLUDE_DIRECTORIES)
foreach(dir IN LISTS expected_include_dirs)
  if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND CORVANE_PC_EXPECTED_CFLAGS " -I${dir}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane-foundation.pc.in ${CMAKE_CURRENT_BINARY_DIR}/corvane-foundation.pc
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/corvane-foundation.pc DESTINATION ${CORVANE_INSTALL_PKGCONFIGDIR})
