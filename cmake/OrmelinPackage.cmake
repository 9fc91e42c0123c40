# The Debian package, ormelin_<version>_<arch>.deb, made by `cpack --preset deb` from the dev
# build: the three programs (installed by app/, flash/ and tools/), their man pages made here
# from their --help, and the files a Debian system wants beside a program. Its version is the
# build's (cmake/OrmelinVersion.cmake), the one the programs print; its dependencies are read from the binaries by
# dpkg-shlibdeps, apart from the one package no binary links to.
include(GNUInstallDirs)

# The project has no public mail address yet (lintian rightly refuses ormelin.local as a mail
# host): until it has one, the address is in .invalid, the domain reserved for names that must
# not resolve. Whoever publishes the package sets the address that answers for it.
set(ORMELIN_MAINTAINER "Ормелин developers <dev@ormelin.invalid>" CACHE STRING
  "The Maintainer of the Debian package, \"Name <address>\"")

# The date on the man pages and the changelog: the build's, or SOURCE_DATE_EPOCH's when set.
string(TIMESTAMP ORMELIN_PAGE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORMELIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# ormelin_manpage(TARGET SUMMARY text SEE_ALSO pages... [EXIT_CODES]): TARGET's page from what
# it prints for --help, with the README's exit-code table when EXIT_CODES is given.
function(ormelin_manpage target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXIT_CODES" "SUMMARY" "SEE_ALSO")
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make-manpage)
  set(args --program $<TARGET_FILE:${target}> --summary ${arg_SUMMARY}
    --source "ormelin ${ORMELIN_VERSION_FULL}" --date ${ORMELIN_PAGE_DATE} --output ${page})
  set(depends ${target} ${script} ${PROJECT_SOURCE_DIR}/cmake/manpage.awk)
  if(arg_SEE_ALSO)
    list(JOIN arg_SEE_ALSO " " seealso)
    list(APPEND args --see-also ${seealso})
  endif()
  if(arg_EXIT_CODES)
    list(APPEND args --exit-codes ${PROJECT_SOURCE_DIR}/README.md)
    list(APPEND depends ${PROJECT_SOURCE_DIR}/README.md)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh ${script} ${args}
    DEPENDS ${depends}
    COMMENT "Man page of ${target}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ORMELIN_MANPAGES ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

ormelin_manpage(ormelin
  SUMMARY "окно записи объектов во флэш контроллера Тарвикс"
  SEE_ALSO "ormelin-flash(1)" "tarviks-sim(1)")
ormelin_manpage(ormelin-flash EXIT_CODES
  SUMMARY "write a list of display objects into the flash of Тарвикс controllers"
  SEE_ALSO "ormelin(1)" "tarviks-sim(1)")
ormelin_manpage(tarviks-sim
  SUMMARY "Тарвикс display controller simulator on a pseudo-terminal"
  SEE_ALSO "ormelin(1)" "ormelin-flash(1)")
get_property(pages GLOBAL PROPERTY ORMELIN_MANPAGES)
add_custom_target(manpages ALL DEPENDS ${pages})
add_test(NAME tst_manpage COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/tst_manpage.sh
  ${PROJECT_SOURCE_DIR}/cmake/make-manpage)
set_tests_properties(tst_manpage PROPERTIES TIMEOUT 60 LABELS package)
add_test(NAME tst_version COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/tst_version.sh
  ${PROJECT_SOURCE_DIR}/cmake/OrmelinVersion.cmake)
set_tests_properties(tst_version PROPERTIES TIMEOUT 60 LABELS package)

# Debian wants both in the package's documentation folder, the changelog compressed.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/ormelin)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog
  @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/deb/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog
  VERBATIM)
add_custom_target(deb-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/deb/copyright
  DESTINATION ${docdir})

# What the package holds, so that scripts/package builds only that; cpack then installs without
# building everything else first.
add_custom_target(package-contents)
add_dependencies(package-contents ormelin ormelin-flash tarviks-sim manpages deb-changelog)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ormelin)
set(CPACK_PACKAGE_VERSION ${ORMELIN_VERSION_FULL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write display resources into Тарвикс TFT controllers")
set(CPACK_PACKAGE_DESCRIPTION
  "Ормелин prepares display resources for the Тарвикс TFT display controller
and writes them into its flash over a serial line: JPEG pictures, bitmaps
re-encoded as 16-bit pixels, bitmap fonts and scripts, kept in list files
(*.orm) and uploaded object by object.

The package holds the window (ormelin), a command-line writer for build
scripts and production lines that writes several controllers at once with
a JSON report (ormelin-flash), and a controller simulator on a
pseudo-terminal (tarviks-sim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORMELIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window loads Qt's own Russian texts (dialog buttons, the file dialog) from the first, and
# its platform plugins (X11, Wayland) from the second, which libqt6gui6 only recommends; no
# binary links to either, so dpkg-shlibdeps cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins")
# Whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
