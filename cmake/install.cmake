# Installation: the three libraries as a CMake package (find_package(duvo) gives duvo::core,
# duvo::spreadsheet and duvo::local_services), the command-line tools, the window program with
# its desktop entry and icon, and a Debian package made by CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Components: "libraries" (the three libraries, their headers, version headers, CMake package
# and pkg-config files: all a reuser needs), "tools" (sheetcat, duvo-pack), "app" (the window
# with its desktop entry and icon) and "examples" (the example workbook), so that
#   cmake --install build --component libraries --prefix /opt/duvo
# installs the libraries alone.
# The libraries built: the local-services library only when DUVO_BUILD_LOCAL_SERVICES.
set(DUVO_LIBRARIES duvo_core duvo_spreadsheet)
set(DUVO_HEADER_PACKAGES pkg_core pkg_spreadsheet)
if(DUVO_BUILD_LOCAL_SERVICES)
  list(APPEND DUVO_LIBRARIES duvo_local_services)
  list(APPEND DUVO_HEADER_PACKAGES pkg_local_services)
endif()
install(TARGETS ${DUVO_LIBRARIES}
  EXPORT duvoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvo)

# The spreadsheet library alone needs of the core's platform only its reading seam (files.h)
# and the stop a reading heeds (stop.h); the processes, environment, console and the rest are
# the local-services library's.
set(DUVO_CORE_PLATFORM_EXCLUDE)
if(NOT DUVO_BUILD_LOCAL_SERVICES)
  file(GLOB platform_headers RELATIVE ${CMAKE_SOURCE_DIR}/pkg_core/platform ${CMAKE_SOURCE_DIR}/pkg_core/platform/*.h)
  list(REMOVE_ITEM platform_headers files.h stop.h)
  foreach(header ${platform_headers})
    list(APPEND DUVO_CORE_PLATFORM_EXCLUDE PATTERN ${header} EXCLUDE)
  endforeach()
endif()

# Only the public headers: not the decoders' insides, the import interface, the text helpers
# under the csv reader and the decoders, the sink that builds sheets, or test helpers. CI
# compiles every installed header on its own, as C++17 and as C++20.
foreach(package ${DUVO_HEADER_PACKAGES})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${package}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvo
    COMPONENT libraries
    FILES_MATCHING PATTERN "*.h"
    PATTERN "testing" EXCLUDE
    PATTERN "testdata" EXCLUDE
    PATTERN "tools" EXCLUDE
    REGEX "pkg_spreadsheet/(decoder/)?(detail|impl|import|crypto)(/|$)" EXCLUDE
    REGEX "pkg_spreadsheet/base/(number_format|number_text|overloaded|text_encoding|utf8)\\.h$" EXCLUDE
    REGEX "pkg_spreadsheet/sheet_builder\\.h$" EXCLUDE
    REGEX "pkg_local_services/detail/single_instance\\.h$" EXCLUDE
    REGEX "pkg_local_services/libreoffice/(internals|list_copies_macro)\\.h$" EXCLUDE
    ${DUVO_CORE_PLATFORM_EXCLUDE})
endforeach()

# A version header and a pkg-config file for each library; the file finds the prefix from
# where it lies, so an installation can be moved or made with --prefix.
file(RELATIVE_PATH DUVO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(DUVO_PC_ENTRIES
  "core|CORE|core|pkg_core|File-name and string helpers and the platform seam of the DUVO tools||libutf8proc"
  "spreadsheet|SPREADSHEET|spreadsheet|pkg_spreadsheet|Reads xlsx, xlsm, ods, csv and tsv: cleaned sheets with colours, and typed rows streamed|duvo-core|libzip pugixml spdlog zlib")
if(DUVO_BUILD_LOCAL_SERVICES)
  list(APPEND DUVO_PC_ENTRIES
    "local-services|LOCAL_SERVICES|local_services|pkg_local_services|Presence checks of command-line tools with install hints, and LibreOffice conversions|duvo-core|")
endif()
foreach(entry ${DUVO_PC_ENTRIES})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 DUVO_PC_NAME)
  list(GET fields 1 DUVO_LIBRARY_MACRO)
  list(GET fields 2 library)
  list(GET fields 3 package)
  list(GET fields 4 DUVO_PC_DESCRIPTION)
  list(GET fields 5 DUVO_PC_REQUIRES)
  list(GET fields 6 DUVO_PC_REQUIRES_PRIVATE)
  set(DUVO_LIBRARY_TITLE ${DUVO_PC_NAME})
  set(DUVO_PC_LIB duvo_${library})
  set(DUVO_PC_LIBS_PRIVATE "-pthread")
  if(library STREQUAL "spreadsheet")
    string(APPEND DUVO_PC_LIBS_PRIVATE " -lmbedcrypto")  # no pkg-config file of its own
  endif()
  # A shared library carries its private dependencies itself: a program that links it needs
  # neither their libraries nor their compile flags (spdlog's -D flags among them).
  if(BUILD_SHARED_LIBS)
    set(DUVO_PC_REQUIRES_PRIVATE "")
    set(DUVO_PC_LIBS_PRIVATE "")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/version.h.in
    ${CMAKE_BINARY_DIR}/include/${package}/version.h @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/library.pc.in
    ${CMAKE_BINARY_DIR}/pkgconfig/duvo-${DUVO_PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/include/${package}/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/duvo/${package} COMPONENT libraries)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/duvo-${DUVO_PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libraries)
endforeach()

install(EXPORT duvoTargets
  NAMESPACE duvo::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo
  COMPONENT libraries)
if(BUILD_SHARED_LIBS)
  set(DUVO_SHARED TRUE)
else()
  set(DUVO_SHARED FALSE)
endif()
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/duvoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/duvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/duvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/duvoConfig.cmake ${CMAKE_BINARY_DIR}/duvoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/duvo
  COMPONENT libraries)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/duvo
  COMPONENT libraries)

# Installed programs find the installed libraries of a shared build beside them.
set(tools)
if(DUVO_BUILD_TOOLS)
  list(APPEND tools sheetcat duvo-pack)
endif()
if(DUVO_BUILD_APP)
  list(APPEND tools duvo-pakkettenlijst)
endif()
# A shared build shows programs what the public headers mark with DUVO_CORE_EXPORT,
# DUVO_SPREADSHEET_EXPORT and DUVO_LOCAL_SERVICES_EXPORT (pkg_*/export.h): everything else is
# compiled hidden. The tests call the libraries' insides, so a shared build with tests shows
# all names of namespace duvo, as it did before the marks; a build to install has none.
if(BUILD_SHARED_LIBS AND NOT DUVO_BUILD_TESTS)
  set_target_properties(${DUVO_LIBRARIES} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
elseif(BUILD_SHARED_LIBS)
  message(STATUS "Shared libraries with tests: every name of namespace duvo shows "
                 "(-DDUVO_BUILD_TESTS=OFF builds them to show only their public names)")
endif()
# And of those only the libraries' own names (cmake/exports.map), with GNU ld's and lld's
# version scripts: no instance of a dependency's template that a marked class uses.
if(BUILD_SHARED_LIBS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(library ${DUVO_LIBRARIES})
    target_link_options(${library} PRIVATE "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map")
    set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
  endforeach()
endif()
# (The libraries find each other beside themselves.)
if(BUILD_SHARED_LIBS AND APPLE)
  if(tools)
    set_target_properties(${tools} PROPERTIES INSTALL_RPATH "@loader_path/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(${DUVO_LIBRARIES} PROPERTIES INSTALL_RPATH "@loader_path")
elseif(BUILD_SHARED_LIBS AND UNIX)
  if(tools)
    set_target_properties(${tools} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(${DUVO_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

if(DUVO_BUILD_TOOLS)
  install(TARGETS sheetcat duvo-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(DUVO_BUILD_APP)
  install(TARGETS duvo-pakkettenlijst
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app
    BUNDLE DESTINATION . COMPONENT app)
  if(UNIX AND NOT APPLE)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/duvo-pakkettenlijst.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/duvo-pakkettenlijst.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
  endif()
endif()
install(FILES "${CMAKE_SOURCE_DIR}/examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/duvo-pakkettenlijst/examples COMPONENT examples)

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
# Qt's own texts (the file dialog's, message boxes') in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
