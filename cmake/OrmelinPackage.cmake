# The two Debian packages, made by `cpack --preset deb` from the dev build, one for each install
# component:
#   ormelin-flash (component "flash"): ormelin-flash and tarviks-sim, their man pages and the
#     completion; what a headless station of a production line needs, without any GUI library;
#   ormelin (component "window"): the window, its man page, desktop entry, icon, list-file type
#     and AppStream metadata; it depends on ormelin-flash of the same version.
# The programs are installed by app/, flash/ and tools/; the man pages, made here from their
# --help, and the files a Debian system wants beside a program are installed here. The version
# is the build's (cmake/OrmelinVersion.cmake), the one the programs print; the dependencies are
# read from the binaries by dpkg-shlibdeps, apart from the packages no binary links to.
include(GNUInstallDirs)

# The project has no public mail address yet (lintian rightly refuses ormelin.local as a mail
# host): until it has one, the address is in .invalid, the domain reserved for names that must
# not resolve. Whoever publishes the package sets the address that answers for it.
set(ORMELIN_MAINTAINER "Ормелин developers <dev@ormelin.invalid>" CACHE STRING
  "The Maintainer of the Debian package, \"Name <address>\"")


# ormelin_manpage(TARGET COMPONENT name SUMMARY text SUMMARY_RU text SEE_ALSO pages...
#                 [EXIT_CODES]): TARGET's man pages, installed with COMPONENT. The English one is
# made from what TARGET prints for --help and from man/extra/TARGET.txt, what the page says
# beyond the help (FILES, ENVIRONMENT, EXAMPLES); the Russian one from their translation,
# man/ru/TARGET.txt, with the help's synopsis. EXIT_CODES: the README's exit-code table is the
# English EXIT STATUS, and names the codes both pages must give.
function(ormelin_manpage target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXIT_CODES" "SUMMARY;SUMMARY_RU;COMPONENT" "SEE_ALSO")
  set(script ${PROJECT_SOURCE_DIR}/cmake/make-manpage)
  set(include ${PROJECT_SOURCE_DIR}/man/extra/${target}.txt)
  set(translation ${PROJECT_SOURCE_DIR}/man/ru/${target}.txt)
  set(args --program $<TARGET_FILE:${target}> --source "ormelin ${ORMELIN_VERSION_FULL}"
    --date ${ORMELIN_RELEASE_DATE} --include ${include})
  set(depends ${target} ${script} ${PROJECT_SOURCE_DIR}/cmake/manpage.awk ${include})
  if(arg_SEE_ALSO)
    list(JOIN arg_SEE_ALSO " " seealso)
    list(APPEND args --see-also ${seealso})
  endif()
  if(arg_EXIT_CODES)
    list(APPEND args --exit-codes ${PROJECT_SOURCE_DIR}/README.md)
    list(APPEND depends ${PROJECT_SOURCE_DIR}/README.md)
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
  set(page_ru ${PROJECT_BINARY_DIR}/man/ru/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh ${script} ${args} --summary ${arg_SUMMARY} --output ${page}
    DEPENDS ${depends}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_command(OUTPUT ${page_ru}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man/ru
    COMMAND sh ${script} ${args} --summary ${arg_SUMMARY_RU} --output ${page_ru}
      --translation ${translation} --lang ru
    DEPENDS ${depends} ${translation}
    COMMENT "Russian man page of ${target}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ORMELIN_MANPAGES ${page} ${page_ru})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${arg_COMPONENT})
  install(FILES ${page_ru} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1
    COMPONENT ${arg_COMPONENT})
endfunction()

ormelin_manpage(ormelin COMPONENT window
  SUMMARY "window that writes display objects into the flash of Тарвикс controllers"
  SUMMARY_RU "окно записи объектов во флэш контроллеров Тарвикс"
  SEE_ALSO "ormelin-flash(1)" "tarviks-sim(1)")
ormelin_manpage(ormelin-flash EXIT_CODES COMPONENT flash
  SUMMARY "write a list of display objects into the flash of Тарвикс controllers"
  SUMMARY_RU "запись списка объектов во флэш контроллеров Тарвикс"
  SEE_ALSO "ormelin(1)" "tarviks-sim(1)")
ormelin_manpage(tarviks-sim COMPONENT flash
  SUMMARY "Тарвикс display controller simulator on a pseudo-terminal"
  SUMMARY_RU "симулятор контроллера дисплея Тарвикс на псевдотерминале"
  SEE_ALSO "ormelin(1)" "ormelin-flash(1)")
get_property(pages GLOBAL PROPERTY ORMELIN_MANPAGES)
add_custom_target(manpages ALL DEPENDS ${pages})
add_test(NAME tst_manpage COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/tst_manpage.sh
  ${PROJECT_SOURCE_DIR}/cmake/make-manpage)
set_tests_properties(tst_manpage PROPERTIES TIMEOUT 60 LABELS package)
add_test(NAME tst_station_role COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/package/tst_station_role.py
  ${PROJECT_SOURCE_DIR}/contrib/ansible/roles/ormelin_station)
set_tests_properties(tst_station_role PROPERTIES TIMEOUT 60 LABELS package)
add_test(NAME tst_version COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/tst_version.sh
  ${PROJECT_SOURCE_DIR}/cmake/OrmelinVersion.cmake)
set_tests_properties(tst_version PROPERTIES TIMEOUT 60 LABELS package)

# Debian wants both in each package's documentation folder, the changelog compressed.
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog
  @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/deb/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog
  VERBATIM)
add_custom_target(deb-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/deb/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ormelin-flash COMPONENT flash)
install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/deb/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ormelin COMPONENT window)

# What the packages hold, so that scripts/package builds only that; cpack then installs without
# building everything else first.
add_custom_target(package-contents)
add_dependencies(package-contents ormelin ormelin-flash tarviks-sim manpages deb-changelog)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL flash window)
set(CPACK_PACKAGE_NAME ormelin)
set(CPACK_PACKAGE_VERSION ${ORMELIN_VERSION_FULL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ormelin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORMELIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_FLASH_PACKAGE_NAME ormelin-flash)
set(CPACK_DEBIAN_FLASH_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FLASH_DESCRIPTION
  "write display resources into Тарвикс TFT controllers from the command line
Ормелин prepares display resources for the Тарвикс TFT display controller
and writes them into its flash over a serial line: JPEG pictures, bitmaps
re-encoded as 16-bit pixels, bitmap fonts and scripts, kept in list files
(*.orm) and uploaded object by object.

This package holds the command-line writer for build scripts and production
lines, which writes several controllers at once with a JSON report and
writes again only what changed since an earlier report (ormelin-flash), and
a controller simulator on a pseudo-terminal (tarviks-sim). It needs no
graphical environment; the window is in the package ormelin.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ormelin)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
  "write display resources into Тарвикс TFT controllers
Ормелин prepares display resources for the Тарвикс TFT display controller
and writes them into its flash over a serial line: JPEG pictures, bitmaps
re-encoded as 16-bit pixels, bitmap fonts and scripts, kept in list files
(*.orm) and uploaded object by object.

This package holds the window (ormelin), with the list in a grid, a
progress gauge and the pictures as the controller will get them. The
command-line writer and the simulator are in the package ormelin-flash.")
# The window's command-line companion, built from the same sources; Qt's own Russian texts
# (dialog buttons, the file dialog), which the window loads; and the platform plugins (X11,
# Wayland), which libqt6gui6 only recommends. No binary links to any of them, so dpkg-shlibdeps
# cannot find them.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
  "ormelin-flash (= ${ORMELIN_VERSION_FULL}), qt6-translations-l10n, qt6-qpa-plugins")

# Whatever the umask of the machine that builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
