# Install rules and packages.
#
#   cmake --install build --prefix /usr/local     # bin/, share/doc/tamiro, share/man
#   (cd build && cpack -G DEB)                    # tamiro_<version>_<arch>.deb
#
# cpack -G DEB needs the programs file and dpkg-shlibdeps (Debian packages
# file and dpkg-dev).
#   (cd build && cpack -G TGZ)                    # tamiro-<version>-Linux-<arch>.tar.gz
#
# The version of every package is the project's (project(... VERSION) in the
# top CMakeLists.txt): the .deb, the .tar.gz and a Windows .zip all carry it.
#
# Windows: the integrator's zip is the target windows_zip of
# cmake/windows.cmake (tamiro-<version>-windows-x86_64.zip, from the same
# project version), so CPack is not set up there unless
# TAMIRO_CPACK_GENERATOR asks for it; the install rules below still serve
# `cmake --install` (bin/tamiro.exe, doc/ without the Linux-only examples and
# the manual pages). TAMIRO_CPACK_GENERATOR overrides the generator list, and
# a file cmake/Packaging-<system>.cmake, when present, is included after the
# defaults below so that it can change them for its system.
include(GNUInstallDirs)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TAMIRO_DOC_DIR doc)
  set(TAMIRO_INSTALL_MAN OFF)
else()
  set(TAMIRO_DOC_DIR ${CMAKE_INSTALL_DOCDIR})  # share/doc/tamiro
  set(TAMIRO_INSTALL_MAN ON)
endif()

# --- Programs ---------------------------------------------------------------
install(TARGETS tamiro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# tamiro-diag, the till's line check.
install(TARGETS tamiro-diag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET torvi-emu)
  install(TARGETS torvi-emu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# --- Documents and examples ---------------------------------------------------
install(FILES README.md docs/commands.md docs/commands.pt-BR.md docs/first-till.md
  DESTINATION ${TAMIRO_DOC_DIR})
install(FILES emulator/README.md DESTINATION ${TAMIRO_DOC_DIR}/emulator)
install(FILES examples/README.md examples/TAMIRO.INI.emulador
  DESTINATION ${TAMIRO_DOC_DIR}/examples)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The device names, udev, systemd and the shell script are Linux's.
  install(FILES
      examples/TAMIRO.INI.usb-serial
      examples/torvi-emu.service
      examples/99-torvi-printer.rules
    DESTINATION ${TAMIRO_DOC_DIR}/examples)
  install(PROGRAMS tools/demo-sale.sh DESTINATION ${TAMIRO_DOC_DIR}/examples)
endif()

# --- Manual pages ---------------------------------------------------------------
# Written by hand in man(7); installed gzip-compressed where gzip is found.
set(TAMIRO_MAN_PAGES man/tamiro.1 man/torvi-emu.1 man/tamiro.ini.5 man/tamiro-diag.1)
if(TAMIRO_INSTALL_MAN)
  find_program(TAMIRO_GZIP gzip)
  set(man_outputs "")
  foreach(page IN LISTS TAMIRO_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    if(TAMIRO_GZIP)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${TAMIRO_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${out}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page}
        COMMENT "Compressing ${name}"
        VERBATIM)
      list(APPEND man_outputs ${out})
      install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    else()
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endif()
  endforeach()
  if(man_outputs)
    add_custom_target(tamiro_man_pages ALL DEPENDS ${man_outputs})
  endif()
endif()

# --- Packages -----------------------------------------------------------------
set(CPACK_PACKAGE_NAME tamiro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TAMIRO")
# The maintainer named in the packages: set it for a release
# (cmake -DTAMIRO_PACKAGE_CONTACT="Name <mail>").
set(TAMIRO_PACKAGE_CONTACT "TAMIRO maintainers <tamiro@localhost>" CACHE STRING
    "Maintainer named in the packages")
set(CPACK_PACKAGE_CONTACT ${TAMIRO_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TORVI fiscal printer driver for point-of-sale applications")
set(CPACK_PACKAGE_DESCRIPTION
    "tamiro carries out one command of a point-of-sale application (the file
TamiRO.cmd) on a TORVI fiscal printer over a serial port, and leaves the
outcome in Status.txt and Retorno.txt; TAMIRO.INI holds its configuration.
torvi-emu is a TORVI printer emulator (not a certified fiscal printer) for
development and test benches.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME "tamiro-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
  # Debian: dependencies computed from the binaries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tamiro_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # The maintainer scripts make (and on purge remove) /var/log/tamiro, the
  # trace directory of the README's profile, writable by the group dialout
  # that the till's user is in for the serial port (cmake/debian/postinst).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
if(DEFINED TAMIRO_CPACK_GENERATOR)
  set(CPACK_GENERATOR ${TAMIRO_CPACK_GENERATOR})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Packaging-${CMAKE_SYSTEM_NAME}.cmake OPTIONAL)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR DEFINED TAMIRO_CPACK_GENERATOR)
  include(CPack)
endif()
