# What `cmake --install` puts in place: the public headers, the shared
# library with the CMake package (imported target glhreader::glhreader) and
# the pkg-config file that find it, the glh tool and its manual page.
# Directories are the GNU ones (GNUInstallDirs, included at the top).
#
# Only libglhreader.so is exported. The layer libraries are archived into it
# whole and linked PRIVATE, so the export set needs none of them and a
# consumer links nothing but the shared library.

include(CMakePackageConfigHelpers)

set(GLH_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/glhreader)

install(TARGETS glhreader EXPORT glhreaderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every public header: the whole of include/.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT glhreaderTargets NAMESPACE glhreader:: DESTINATION ${GLH_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/glhreaderConfig.cmake.in
  ${CMAKE_BINARY_DIR}/glhreaderConfig.cmake
  INSTALL_DESTINATION ${GLH_CMAKE_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
# A major version is an ABI: find_package(glhreader 1) takes any 1.x, never 2.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/glhreaderConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/glhreaderConfig.cmake ${CMAKE_BINARY_DIR}/glhreaderConfigVersion.cmake
  DESTINATION ${GLH_CMAKE_PACKAGE_DIR})

# glhreader.pc names its directories from the prefix the install runs with
# (`cmake --install --prefix` may differ from the configured prefix), so it
# is configured in two steps: now everything but the prefix, at install time
# the prefix. The directories are relative to it unless given absolute.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(GLH_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(GLH_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(GLH_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/glhreader.pc.in ${CMAKE_BINARY_DIR}/glhreader.pc.in @ONLY)
install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/glhreader.pc.in\" \"${CMAKE_BINARY_DIR}/glhreader.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/glhreader.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS glh_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/glh.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
