# The Windows tests run under Wine, through tests/wine/winerun.py: in a Wine prefix of the build's
# own (wine/ in the build folder), beside a Linux side that maps pseudo-terminals and tarviks-sim
# to the prefix's COM ports. The simulator is the Linux build's (ORMELIN_LINUX_BUILD). Every
# Windows test is labelled windows and needs the prefix's fixture: made once, its server kept
# for the run and stopped after it.
set(ORMELIN_LINUX_BUILD "${PROJECT_SOURCE_DIR}/build/dev" CACHE PATH
  "The Linux build whose tarviks-sim, demo objects and ormelin-flash the Windows tests use")
find_program(ORMELIN_PYTHON python3 REQUIRED)
find_program(ORMELIN_WINE wine REQUIRED)
set(ORMELIN_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine")
set(ORMELIN_WINERUN ${ORMELIN_PYTHON} ${PROJECT_SOURCE_DIR}/tests/wine/winerun.py
  --prefix ${ORMELIN_WINE_PREFIX})

# Where Wine finds the DLLs the programs need: Qt's and libjpeg's, and MinGW's runtime.
set(ORMELIN_WINE_DLL_DIRS "")
foreach(dir IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND ORMELIN_WINE_DLL_DIRS "${dir}/bin")
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libstdcxx_dir "${libstdcxx}" DIRECTORY)
get_filename_component(winpthread_dir "${winpthread}" DIRECTORY)
list(APPEND ORMELIN_WINE_DLL_DIRS "${libstdcxx_dir}" "${winpthread_dir}")
# Wine takes Windows paths; Z: is the Linux root.
list(TRANSFORM ORMELIN_WINE_DLL_DIRS PREPEND "Z:")
list(JOIN ORMELIN_WINE_DLL_DIRS "\\;" ORMELIN_WINEPATH)
set(ORMELIN_QT_PLUGINS "")
foreach(dir IN LISTS CMAKE_PREFIX_PATH)
  if(EXISTS "${dir}/plugins/platforms")
    set(ORMELIN_QT_PLUGINS "${dir}/plugins")
  endif()
endforeach()

add_test(NAME wine_prefix_ready COMMAND ${ORMELIN_WINERUN} --prepare)
add_test(NAME wine_prefix_done COMMAND ${ORMELIN_WINERUN} --finish)
set_tests_properties(wine_prefix_ready PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 300)
set_tests_properties(wine_prefix_done PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

# <target> runs under Wine when CTest runs it.
function(ormelin_run_under_wine target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${ORMELIN_WINERUN};--qtest;--simulator;${ORMELIN_LINUX_BUILD}/tools/tarviks-sim;--")
endfunction()

function(ormelin_wine_test_properties test)
  get_test_property(${test} LABELS labels)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine LABELS "${labels};windows"
    ENVIRONMENT "WINEPATH=${ORMELIN_WINEPATH};QT_PLUGIN_PATH=Z:${ORMELIN_QT_PLUGINS}")
endfunction()
