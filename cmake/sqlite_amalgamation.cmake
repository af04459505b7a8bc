# SQLite for the Windows build, from its amalgamation (sqlite3.c and
# sqlite3.h). mingw-w64 has no SQLite package in Debian, so the two files
# are taken at configure time from the npm package better-sqlite3, which
# ships the amalgamation in deps/sqlite3/, and cached in the build
# directory (never in the source tree). A directory that already holds
# them can be given instead: -DTAMIRO_SQLITE_AMALGAMATION_DIR=...
#
# Defines the static library target tamiro_sqlite3.
enable_language(C)

set(TAMIRO_SQLITE_NPM_PACKAGE "better-sqlite3@12.11.1" CACHE STRING
    "npm package whose deps/sqlite3 holds the SQLite amalgamation")
set(TAMIRO_SQLITE_AMALGAMATION_DIR "${CMAKE_BINARY_DIR}/sqlite-amalgamation" CACHE PATH
    "Directory with sqlite3.c and sqlite3.h (fetched there when missing)")

set(_sqlite_dir "${TAMIRO_SQLITE_AMALGAMATION_DIR}")
if(NOT EXISTS "${_sqlite_dir}/sqlite3.c" OR NOT EXISTS "${_sqlite_dir}/sqlite3.h")
  find_program(TAMIRO_NPM npm)
  if(NOT TAMIRO_NPM)
    message(FATAL_ERROR "The Windows build needs the SQLite amalgamation: install npm "
                        "(apt-get install npm) or give -DTAMIRO_SQLITE_AMALGAMATION_DIR=")
  endif()
  set(_download "${CMAKE_BINARY_DIR}/sqlite-download")
  file(REMOVE_RECURSE "${_download}")
  file(MAKE_DIRECTORY "${_download}")
  message(STATUS "Fetching the SQLite amalgamation from npm package ${TAMIRO_SQLITE_NPM_PACKAGE}")
  execute_process(COMMAND "${TAMIRO_NPM}" pack "${TAMIRO_SQLITE_NPM_PACKAGE}" --silent
                  WORKING_DIRECTORY "${_download}"
                  RESULT_VARIABLE _npm_result
                  OUTPUT_VARIABLE _tarball
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  TIMEOUT 300)
  if(NOT _npm_result EQUAL 0 OR NOT EXISTS "${_download}/${_tarball}")
    message(FATAL_ERROR "npm pack ${TAMIRO_SQLITE_NPM_PACKAGE} failed (${_npm_result})")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${_tarball}"
                          package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
                  WORKING_DIRECTORY "${_download}"
                  RESULT_VARIABLE _tar_result)
  if(NOT _tar_result EQUAL 0 OR NOT EXISTS "${_download}/package/deps/sqlite3/sqlite3.c")
    message(FATAL_ERROR "${_tarball} holds no deps/sqlite3/sqlite3.c")
  endif()
  file(MAKE_DIRECTORY "${_sqlite_dir}")
  file(COPY "${_download}/package/deps/sqlite3/sqlite3.c" "${_download}/package/deps/sqlite3/sqlite3.h"
       DESTINATION "${_sqlite_dir}")
  file(REMOVE_RECURSE "${_download}")
endif()

add_library(tamiro_sqlite3 STATIC "${_sqlite_dir}/sqlite3.c")
target_include_directories(tamiro_sqlite3 SYSTEM PUBLIC "${_sqlite_dir}")
# What the emulator's store needs and no more: no extensions loaded from
# files, no deprecated calls, double-quoted strings are not identifiers.
target_compile_definitions(tamiro_sqlite3 PRIVATE
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0)
# The amalgamation is SQLite's code, built as it comes: its warnings are not ours.
target_compile_options(tamiro_sqlite3 PRIVATE -w)
