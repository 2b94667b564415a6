# Installation: the three libraries as a CMake package (find_package(duvo) gives duvo::core,
# duvo::spreadsheet and duvo::local_services), the command-line tools, the window program with
# its desktop entry and icon, and a Debian package made by CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS duvo_core duvo_spreadsheet duvo_local_services
  EXPORT duvoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvo)

foreach(package pkg_core pkg_spreadsheet pkg_local_services)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${package}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvo
    FILES_MATCHING PATTERN "*.h"
    PATTERN "testing" EXCLUDE
    PATTERN "testdata" EXCLUDE
    PATTERN "tools" EXCLUDE)
endforeach()

install(EXPORT duvoTargets
  NAMESPACE duvo::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/duvoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/duvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/duvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/duvoConfig.cmake ${CMAKE_BINARY_DIR}/duvoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo)

install(TARGETS sheetcat duvo-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(DUVO_BUILD_APP)
  install(TARGETS duvo-pakkettenlijst
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    BUNDLE DESTINATION .)
  if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/duvo-pakkettenlijst.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/duvo-pakkettenlijst.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endif()
install(FILES "${CMAKE_SOURCE_DIR}/examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/duvo-pakkettenlijst/examples)

set(CPACK_PACKAGE_NAME duvo-pakkettenlijst)
set(CPACK_PACKAGE_VENDOR "DUVO")
set(CPACK_PACKAGE_CONTACT "DUVO distributiecentrum <dc@duvo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DUVO packing lists from planning workbooks, with spreadsheet and local-services libraries")
if(APPLE)
  # A disk image holding the app bundle, to drag into Applications.
  set(CPACK_GENERATOR DragNDrop)
  set(CPACK_DMG_VOLUME_NAME "DUVO - pakkettenlijst")
  set(CPACK_PACKAGE_ICON ${CMAKE_SOURCE_DIR}/packaging/duvo-pakkettenlijst.icns)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-calc-nogui | libreoffice-calc")
include(CPack)
