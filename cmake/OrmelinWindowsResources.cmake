# The Windows programs' resources, compiled by windres: a version resource carrying the build's
# full version (ORMELIN_VERSION_FULL) as text, and as numbers the project's version with the
# commit count for the fourth; and for the window its icon, made from app/ormelin.svg at build
# time with rsvg-convert and icotool (librsvg2-bin and icoutils) in the sizes Windows asks for.
find_program(ORMELIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ORMELIN_ICOTOOL icotool REQUIRED)

if(ORMELIN_VERSION_FULL MATCHES "\\+git([0-9]+)\\.")
  set(ormelin_rc_build ${CMAKE_MATCH_1})
else()
  set(ormelin_rc_build 0)
endif()
set(ORMELIN_RC_NUMBERS
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${ormelin_rc_build}")

# ormelin_windows_icon(<out-variable> <svg>): the .ico made from <svg>, its path.
function(ormelin_windows_icon out svg)
  get_filename_component(name ${svg} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
  set(ico ${dir}/${name}.ico)
  set(pngs "")
  set(commands "")
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND pngs ${dir}/${name}-${size}.png)
    list(APPEND commands COMMAND ${ORMELIN_RSVG_CONVERT} -w ${size} -h ${size}
      -o ${dir}/${name}-${size}.png ${svg})
  endforeach()
  add_custom_command(OUTPUT ${ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    ${commands}
    COMMAND ${ORMELIN_ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${svg}
    COMMENT "The icon ${name}.ico from ${name}.svg"
    VERBATIM)
  set(${out} ${ico} PARENT_SCOPE)
endfunction()

# ormelin_windows_resources(<target> DESCRIPTION <text> [ICON <ico>])
function(ormelin_windows_resources target)
  cmake_parse_arguments(R "" "DESCRIPTION;ICON" "" ${ARGN})
  set(ORMELIN_RC_NAME ${target})
  set(ORMELIN_RC_FILE ${target}.exe)
  set(ORMELIN_RC_DESCRIPTION ${R_DESCRIPTION})
  set(ORMELIN_RC_ICON "")
  if(R_ICON)
    # The first icon of a program is the one Explorer and the taskbar show.
    set(ORMELIN_RC_ICON "1 ICON \"${R_ICON}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(R_ICON)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${R_ICON})
  endif()
endfunction()
