# Installing Vantrel as a Linux program, and its Debian package.
#
#   <prefix>/bin/vantrel
#   <prefix>/libexec/vantrel/          the companion programs and the locale reporter
#   <prefix>/share/vantrel/            the resource folder's pictures and sounds
#   <prefix>/share/applications/vantrel.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/vantrel.svg
#   <prefix>/share/doc/vantrel/        README.md and the licence ("copyright")
#
# The program finds the last three folders from its own place
# (platform/paths.h). `cmake --install build/release --prefix <prefix>`
# installs; `cpack -G DEB` in the build folder makes the Debian package
# (prefix /usr).
include(GNUInstallDirs)

# Installing and packaging take what the build made: they do not build
# every test and benchmark first (the program and its companions are built
# by the default build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The version has one source, project() above; the pages' package.json must
# say the same.
file(READ ${PROJECT_SOURCE_DIR}/pages/package.json pages_package)
string(JSON pages_version GET "${pages_package}" version)
if(NOT pages_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "pages/package.json has version ${pages_version}, the project ${PROJECT_VERSION}")
endif()

set(VANTREL_INSTALLED_PROGRAMS
  accessprobe remindctl devroster inputswitch outputswitch soundprobe huepick lexlookup textscan ptyworker locale)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The libraries it opens at run time (platform/document_readers.h).
install(TARGETS vantrel-documents vantrel-http vantrel-tiff LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vantrel)
set_target_properties(vantrel PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/vantrel"
  BUILD_WITH_INSTALL_RPATH ON)
set(resource_excludes)
foreach(program IN LISTS VANTREL_INSTALLED_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vantrel)
  endif()
  list(APPEND resource_excludes PATTERN ${program} EXCLUDE)
endforeach()
# The build tree's resource folder holds the programs beside the pictures
# and sounds; only the latter go to share/.
install(DIRECTORY ${PROJECT_BINARY_DIR}/app/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel
  ${resource_excludes})
install(FILES ${PROJECT_SOURCE_DIR}/resources/vantrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/vantrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The package's dependencies: the linked libraries through dpkg-shlibdeps,
# and what the program runs or reads, listed in scripts/install-deps.
file(READ ${PROJECT_SOURCE_DIR}/scripts/install-deps install_deps)
string(REGEX MATCH "runtime_packages=\\(([^)]*)\\)" runtime_block "${install_deps}")
string(REGEX REPLACE "#[^\n]*" "" runtime_block "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[a-z0-9][a-z0-9.+-]+" runtime_packages "${runtime_block}")
list(JOIN runtime_packages ", " runtime_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel authors")
set(CPACK_PACKAGE_CONTACT "The Vantrel authors <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyboard-driven launcher for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION "A global shortcut brings up a search panel for applications, files (full text),\n custom commands, bookmarks and built-in actions, with a clipboard history and a calculator.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_depends}")
include(CPack)

# The install and the package of a finished build, checked as a user gets
# them (tests/install/check-install). The installed program it starts is on
# the suite's X display, as the end-to-end tests' are (tests/e2e). One of the
# suite's longest tests (about 36 s), as packaging is: the install copies
# every program, and the package strips them and reads the libraries each
# one needs (dpkg-shlibdeps) to write its dependencies.
add_test(NAME install_and_package COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check-install ${PROJECT_BINARY_DIR})
set_tests_properties(install_and_package PROPERTIES LABELS install TIMEOUT 900 RESOURCE_LOCK shared_display PROCESSORS 2)
