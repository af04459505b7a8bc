# cpp-httplib for the Windows build of torvi-emu. Debian's libcpp-httplib-dev
# ships the library split in two (a header of declarations and a shared
# library built for Linux), so the Windows build takes the whole header from
# Debian's source package of the same version, with Debian's patches on it:
# fetched at configure time by apt-get source (its own package lists, kept in
# the build directory, so the machine's apt setup is not touched), checked
# against the SHA-256 sums below, and kept in the build directory (never in
# the source tree). A directory that already holds the patched httplib.h can
# be given instead: -DTAMIRO_HTTPLIB_DIR=...
#
# Defines the interface target tamiro_httplib (the header, and ws2_32 for
# the sockets).
set(TAMIRO_HTTPLIB_DEBIAN_VERSION "0.11.4+ds-1+deb12u1" CACHE STRING
    "Version of Debian's cpp-httplib source package")
set(TAMIRO_HTTPLIB_ORIG_SHA256 "8b1a5df569003b6a4f24c68489bbda5c64aec94697bdc9ebba5d79408b2ae7eb"
    CACHE STRING "SHA-256 of cpp-httplib_<version>.orig.tar.xz")
set(TAMIRO_HTTPLIB_DEBIAN_SHA256 "a0adf8a38610806f6d94ba69839438635e5e6580775e28ff31d6a081e34f1484"
    CACHE STRING "SHA-256 of cpp-httplib_<version>.debian.tar.xz")
set(TAMIRO_HTTPLIB_DIR "${CMAKE_BINARY_DIR}/cpp-httplib" CACHE PATH
    "Directory with the whole, patched httplib.h (fetched there when missing)")

function(_tamiro_fetch_httplib into)
  find_program(TAMIRO_APT_GET apt-get)
  find_program(TAMIRO_PATCH patch)
  if(NOT TAMIRO_APT_GET OR NOT TAMIRO_PATCH)
    message(FATAL_ERROR "torvi-emu.exe needs cpp-httplib's source: apt-get and patch "
                        "(apt-get install patch), or give -DTAMIRO_HTTPLIB_DIR=")
  endif()
  set(apt "${CMAKE_BINARY_DIR}/cpp-httplib-download")
  file(REMOVE_RECURSE "${apt}")
  file(MAKE_DIRECTORY "${apt}/lists/partial" "${apt}/cache/archives/partial" "${apt}/source")
  set(keyring /usr/share/keyrings/debian-archive-keyring.gpg)
  file(WRITE "${apt}/sources.list"
       "deb-src [signed-by=${keyring}] http://deb.debian.org/debian bookworm main\n"
       "deb-src [signed-by=${keyring}] http://deb.debian.org/debian-security bookworm-security main\n")
  set(options -o "Dir::Etc::SourceList=${apt}/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
      -o "Dir::State::Lists=${apt}/lists" -o "Dir::Cache=${apt}/cache" -o "APT::Sandbox::User=root")
  message(STATUS "Fetching Debian's cpp-httplib ${TAMIRO_HTTPLIB_DEBIAN_VERSION} source package")
  execute_process(COMMAND ${TAMIRO_APT_GET} ${options} -qq update
                  RESULT_VARIABLE result TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "apt-get update of the source lists failed (${result})")
  endif()
  execute_process(COMMAND ${TAMIRO_APT_GET} ${options} -qq source --download-only
                          "cpp-httplib=${TAMIRO_HTTPLIB_DEBIAN_VERSION}"
                  WORKING_DIRECTORY "${apt}/source" RESULT_VARIABLE result TIMEOUT 300)
  string(REGEX REPLACE "-[^-]*$" "" upstream "${TAMIRO_HTTPLIB_DEBIAN_VERSION}")
  set(orig "${apt}/source/cpp-httplib_${upstream}.orig.tar.xz")
  set(debian "${apt}/source/cpp-httplib_${TAMIRO_HTTPLIB_DEBIAN_VERSION}.debian.tar.xz")
  if(NOT result EQUAL 0 OR NOT EXISTS "${orig}" OR NOT EXISTS "${debian}")
    message(FATAL_ERROR "apt-get source cpp-httplib=${TAMIRO_HTTPLIB_DEBIAN_VERSION} failed (${result})")
  endif()
  foreach(pair "${orig}|${TAMIRO_HTTPLIB_ORIG_SHA256}" "${debian}|${TAMIRO_HTTPLIB_DEBIAN_SHA256}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 want)
    file(SHA256 "${file}" got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${file}: SHA-256 ${got}, expected ${want}")
    endif()
  endforeach()
  file(ARCHIVE_EXTRACT INPUT "${orig}" DESTINATION "${apt}/tree")
  file(ARCHIVE_EXTRACT INPUT "${debian}" DESTINATION "${apt}/tree/debian-dir")
  file(GLOB top LIST_DIRECTORIES true "${apt}/tree/*httplib*")
  if(NOT EXISTS "${top}/httplib.h")
    message(FATAL_ERROR "${orig} holds no httplib.h")
  endif()
  file(STRINGS "${apt}/tree/debian-dir/debian/patches/series" patches REGEX "^[^#]")
  foreach(p IN LISTS patches)
    execute_process(COMMAND ${TAMIRO_PATCH} -p1 -s -i "${apt}/tree/debian-dir/debian/patches/${p}"
                    WORKING_DIRECTORY "${top}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Debian's patch ${p} does not apply to httplib.h")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${into}")
  file(COPY "${top}/httplib.h" "${top}/LICENSE" DESTINATION "${into}")
  file(REMOVE_RECURSE "${apt}")
endfunction()

if(NOT EXISTS "${TAMIRO_HTTPLIB_DIR}/httplib.h")
  _tamiro_fetch_httplib("${TAMIRO_HTTPLIB_DIR}")
endif()

add_library(tamiro_httplib INTERFACE)
target_include_directories(tamiro_httplib SYSTEM INTERFACE "${TAMIRO_HTTPLIB_DIR}")
target_link_libraries(tamiro_httplib INTERFACE ws2_32)
