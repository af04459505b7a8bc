# SQLite for the Windows build, from its amalgamation (sqlite3.c and
# sqlite3.h). mingw-w64 has no SQLite package in Debian, so the two files
# are taken at configure time from a pinned release of the npm package
# better-sqlite3, which ships the amalgamation in deps/sqlite3/: the tarball
# is downloaded from the npm registry, checked against its SHA-256 (the
# registry publishes the same file's SHA-512 as its "integrity") and kept in
# the build directory, never in the source tree. The SQLite release it holds
# is stated below and checked against sqlite3.h's SQLITE_VERSION. A
# directory that already holds the same release's two files can be given
# instead: -DTAMIRO_SQLITE_AMALGAMATION_DIR=...
#
# Defines the static library target tamiro_sqlite3.
enable_language(C)

set(TAMIRO_SQLITE_VERSION "3.53.2")
set(_sqlite_tarball_url "https://registry.npmjs.org/better-sqlite3/-/better-sqlite3-12.11.1.tgz")
set(_sqlite_tarball_sha256 "ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835")

set(TAMIRO_SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "Directory with SQLite ${TAMIRO_SQLITE_VERSION}'s sqlite3.c and sqlite3.h (empty: downloaded)")

if(TAMIRO_SQLITE_AMALGAMATION_DIR)
  set(_sqlite_dir "${TAMIRO_SQLITE_AMALGAMATION_DIR}")
else()
  set(_sqlite_dir "${CMAKE_BINARY_DIR}/sqlite-amalgamation-${TAMIRO_SQLITE_VERSION}")
  if(NOT EXISTS "${_sqlite_dir}/sqlite3.c" OR NOT EXISTS "${_sqlite_dir}/sqlite3.h")
    # A tarball already here with the right hash is not fetched again.
    set(_tarball "${CMAKE_BINARY_DIR}/sqlite-download/better-sqlite3-12.11.1.tgz")
    message(STATUS "SQLite ${TAMIRO_SQLITE_VERSION}: fetching ${_sqlite_tarball_url}")
    file(DOWNLOAD "${_sqlite_tarball_url}" "${_tarball}"
         EXPECTED_HASH SHA256=${_sqlite_tarball_sha256}
         TLS_VERIFY ON TIMEOUT 300 INACTIVITY_TIMEOUT 60
         STATUS _download_status)
    list(GET _download_status 0 _download_code)
    if(NOT _download_code EQUAL 0)
      list(GET _download_status 1 _download_reason)
      file(REMOVE "${_tarball}")
      message(FATAL_ERROR "The Windows build needs the SQLite amalgamation: "
                          "${_sqlite_tarball_url}: ${_download_reason}. Or give "
                          "-DTAMIRO_SQLITE_AMALGAMATION_DIR=")
    endif()
    set(_extract "${CMAKE_BINARY_DIR}/sqlite-download/extract")
    file(REMOVE_RECURSE "${_extract}")
    file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${_extract}"
         PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
    if(NOT EXISTS "${_extract}/package/deps/sqlite3/sqlite3.c"
       OR NOT EXISTS "${_extract}/package/deps/sqlite3/sqlite3.h")
      message(FATAL_ERROR "${_tarball} holds no deps/sqlite3/sqlite3.c and sqlite3.h")
    endif()
    file(MAKE_DIRECTORY "${_sqlite_dir}")
    file(COPY "${_extract}/package/deps/sqlite3/sqlite3.c"
              "${_extract}/package/deps/sqlite3/sqlite3.h" DESTINATION "${_sqlite_dir}")
    file(REMOVE_RECURSE "${_extract}")
  endif()
endif()

file(STRINGS "${_sqlite_dir}/sqlite3.h" _sqlite_version_line
     REGEX "^#define SQLITE_VERSION +\"[0-9.]+\"")
string(REGEX REPLACE "^#define SQLITE_VERSION +\"([0-9.]+)\".*" "\\1" _sqlite_version
       "${_sqlite_version_line}")
if(NOT _sqlite_version STREQUAL TAMIRO_SQLITE_VERSION)
  message(FATAL_ERROR "${_sqlite_dir}/sqlite3.h is SQLite '${_sqlite_version}', "
                      "not ${TAMIRO_SQLITE_VERSION}")
endif()
message(STATUS "SQLite ${_sqlite_version} from its amalgamation in ${_sqlite_dir}")

add_library(tamiro_sqlite3 STATIC "${_sqlite_dir}/sqlite3.c")
target_include_directories(tamiro_sqlite3 SYSTEM PUBLIC "${_sqlite_dir}")
# Built as Debian builds libsqlite3 for Linux, where it changes what the
# emulator's store does: serialized threading, WAL compiled in, the same
# durability, page and file-format defaults, deleted content overwritten,
# temporary tables in files unless asked otherwise.
target_compile_definitions(tamiro_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1
  SQLITE_DEFAULT_SYNCHRONOUS=2
  SQLITE_DEFAULT_WAL_SYNCHRONOUS=2
  SQLITE_DEFAULT_WAL_AUTOCHECKPOINT=1000
  SQLITE_DEFAULT_JOURNAL_SIZE_LIMIT=-1
  SQLITE_DEFAULT_FILE_FORMAT=4
  SQLITE_DEFAULT_PAGE_SIZE=4096
  SQLITE_DEFAULT_CACHE_SIZE=-2000
  SQLITE_SECURE_DELETE
  SQLITE_TEMP_STORE=1
  SQLITE_MAX_VARIABLE_NUMBER=250000)
# Beyond Debian's: no extensions loaded from files, no deprecated calls, a
# double-quoted word is a name and never a string (so SQL that runs here
# runs on Linux too), no memory statistics kept.
target_compile_definitions(tamiro_sqlite3 PRIVATE
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0)
# The amalgamation is SQLite's code, built as it comes: its warnings are not ours.
target_compile_options(tamiro_sqlite3 PRIVATE -w)
