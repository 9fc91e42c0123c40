# The one version of a build: every program's --version, the reports, both Debian packages and
# their man pages and metadata carry ORMELIN_VERSION_FULL. It is the project's version, and in a
# git tree the commit after it: 1.0.0+git<commits>.<hash>. The count comes first so that a later
# commit sorts higher in dpkg's order, and the hash says which commit it was; a tree without git
# (an unpacked source archive) has the project's version alone.
#
# Worked out when CMake configures: a commit or a checkout configures again on the next build,
# since the configure step depends on the files git keeps HEAD and its branch in. A change that
# is not committed does not change the version.
#
# Its date (ORMELIN_RELEASE_DATE, and ORMELIN_CHANGELOG_DATE in the changelog's form), on the man
# pages, the changelog and the release in the AppStream metadata, is SOURCE_DATE_EPOCH's when set,
# otherwise the commit's, so that one commit builds the same files whenever it is built.
#
# C++ reads it as ORMELIN_VERSION from ormelinversion.h (target ormelin_version), written only
# when the version changed, so that a new commit recompiles the few files that print it.

# ormelin_git_version(<out> <version> <dir> [WATCH <out-files>] [EPOCH <out-seconds>]):
# <version>+git<count>.<hash> when <dir> is the top of a git work tree, <version> otherwise.
# WATCH receives the files whose change means another commit, EPOCH the commit's time (empty
# without git).
function(ormelin_git_version out version dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "WATCH;EPOCH" "")
  set(result ${version})
  set(watch "")
  set(epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed OUTPUT_VARIABLE top ERROR_VARIABLE error
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${dir}" real_dir)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
    endif()
    # A source archive unpacked inside someone else's repository is not that repository's.
    if(NOT failed AND top STREQUAL real_dir)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
        WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed_count OUTPUT_VARIABLE count
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
        WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed_hash OUTPUT_VARIABLE hash
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --is-shallow-repository
        WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
      if(NOT failed_count AND NOT failed_hash)
        set(result "${version}+git${count}.${hash}")
        if(shallow STREQUAL "true")
          message(WARNING "A shallow clone counts only the commits it has: version ${result} "
            "does not sort with the versions of full clones.")
        endif()
      endif()
      # HEAD, the branch it names, and the packed refs a branch may live in instead.
      execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
        WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
      foreach(name HEAD ${ref} packed-refs)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
          --git-path ${name}
          WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
          ERROR_QUIET)
        if(EXISTS "${path}")
          list(APPEND watch "${path}")
        endif()
      endforeach()
    elseif(failed AND EXISTS "${dir}/.git")
      # Most often a tree owned by another user (git's safe.directory): say so rather than
      # package every commit as the same version.
      string(STRIP "${error}" error)
      message(WARNING "git cannot read ${dir} (${error}): the version is ${version} alone")
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
  if(arg_WATCH)
    set(${arg_WATCH} ${watch} PARENT_SCOPE)
  endif()
  if(arg_EPOCH)
    set(${arg_EPOCH} "${epoch}" PARENT_SCOPE)
  endif()
endfunction()

# Run as a script (cmake -DDIR=... -DVERSION=... -P OrmelinVersion.cmake), it prints the version
# of DIR: the tests check the function on trees of their own.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  ormelin_git_version(v ${VERSION} ${DIR})
  message("${v}")
  return()
endif()

ormelin_git_version(ORMELIN_VERSION_FULL ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}
  WATCH ormelin_version_watch EPOCH ormelin_commit_epoch)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ormelin_version_watch})
message(STATUS "Ормелин version ${ORMELIN_VERSION_FULL}")
# In the cache as well, for the scripts that name the packages.
set(ORMELIN_VERSION_FULL ${ORMELIN_VERSION_FULL} CACHE INTERNAL "The build's version")

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set; the commit's time stands in for it
# when it is not.
set(ormelin_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(ormelin_saved_epoch STREQUAL "" AND NOT ormelin_commit_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${ormelin_commit_epoch})
endif()
string(TIMESTAMP ORMELIN_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORMELIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${ormelin_saved_epoch}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/ormelinversion.h.in
  ${PROJECT_BINARY_DIR}/generated/ormelinversion.h @ONLY)
add_library(ormelin_version INTERFACE)
target_include_directories(ormelin_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
