# What an installed program brings beside itself: man pages, made from the programs' --help.
include(GNUInstallDirs)

# The date on the man pages: the build's, or SOURCE_DATE_EPOCH's when set.
string(TIMESTAMP ORMELIN_PAGE_DATE "%Y-%m-%d" UTC)

# ormelin_manpage(TARGET SUMMARY text SEE_ALSO pages... [EXIT_CODES]): TARGET's page from what
# it prints for --help, with the README's exit-code table when EXIT_CODES is given.
function(ormelin_manpage target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXIT_CODES" "SUMMARY" "SEE_ALSO")
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make-manpage)
  set(args --program $<TARGET_FILE:${target}> --summary ${arg_SUMMARY}
    --source "ormelin ${PROJECT_VERSION}" --date ${ORMELIN_PAGE_DATE} --output ${page})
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
