# The Windows build's tests and package (included by CMakeLists.txt when the
# target system is Windows).
#
# Tests: the unit and component tests that need no POSIX, plus the Win32
# backend's own (tests/platform/win32/), built into tamiro_tests.exe with GoogleTest
# compiled from the sources Debian installs in /usr/src/googletest. ctest
# runs them under wine, and only inside tests/platform/win32/wine_sandbox.sh (a
# mount namespace without the machine's serial devices): the CI stage
# .ci/stages/50-windows.sh sets that up. The tests that need a COM port and
# the end-to-end runs use the Linux torvi-emu, from TAMIRO_LINUX_TOOLS_DIR.
#
# Package: the target windows_zip makes tamiro-<version>-windows-x86_64.zip
# with tamiro.exe (stripped), the README, the command reference and a sample
# TAMIRO.INI with CR LF line ends.

set(TAMIRO_LINUX_TOOLS_DIR "" CACHE PATH "Linux build directory holding torvi-emu and bench_win32_command06")

if(TAMIRO_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB_RECURSE TAMIRO_WIN_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/*.cc)
  # Left out: what needs POSIX (pseudo-terminals, child processes, termios,
  # file modes), the Linux host backend's tests and the live view (torvi-emu is
  # Linux only).
  list(FILTER TAMIRO_WIN_TEST_SOURCES EXCLUDE REGEX
    "/tests/(e2e|e2e_emulator|platform/host|platform/posix|kill|emulator/tool|emulator/web)/|/tests/support/pty_peer\\.cc$|/tests/front/(profile|main)_test\\.cc$")
  add_executable(tamiro_tests ${TAMIRO_WIN_TEST_SOURCES})
  target_link_libraries(tamiro_tests PRIVATE tamiro_core torvi_emulator gtest gtest_main gmock)
  target_compile_definitions(tamiro_tests PRIVATE TAMIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_options(tamiro_tests PRIVATE -static)

  set(_run ${PROJECT_SOURCE_DIR}/tests/platform/win32/run_under_wine.sh)
  set(_env "TAMIRO_EXE=$<TARGET_FILE:tamiro>" "TAMIRO_TESTS_EXE=$<TARGET_FILE:tamiro_tests>"
           "TAMIRO_LINUX_TOOLS_DIR=${TAMIRO_LINUX_TOOLS_DIR}" "TAMIRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # Everything that needs no COM port, in eight shards that run side by
  # side (one wine process for all of them takes twice as long).
  set(_tests "")
  foreach(shard RANGE 7)
    add_test(NAME win32_unit_tests_${shard} COMMAND ${_run} unit ${shard} 8)
    list(APPEND _tests win32_unit_tests_${shard})
  endforeach()
  # The Win32 serial device and host machine on a COM port that wine maps
  # to a pseudo-terminal served by torvi-emu.
  add_test(NAME win32_com_port_tests COMMAND ${_run} com-port)
  # tamiro.exe end to end: (a) COM1=EMULADOR, the demo sale and the paper
  # roll; (b) COM1 on torvi-emu's pseudo-terminal.
  add_test(NAME win32_e2e_builtin_emulator COMMAND ${_run} e2e-builtin-emulator)
  add_test(NAME win32_e2e_torvi_emu COMMAND ${_run} e2e-torvi-emu)
  set_tests_properties(${_tests} win32_com_port_tests win32_e2e_builtin_emulator
                       win32_e2e_torvi_emu PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 200)
endif()

# The integrator's zip.
set(_zip_dir ${CMAKE_BINARY_DIR}/package/tamiro-${PROJECT_VERSION}-windows-x86_64)
set(_zip ${CMAKE_BINARY_DIR}/tamiro-${PROJECT_VERSION}-windows-x86_64.zip)
add_custom_command(OUTPUT ${_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_zip_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_zip_dir}
  COMMAND ${CMAKE_STRIP} -o ${_zip_dir}/tamiro.exe $<TARGET_FILE:tamiro>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${_zip_dir}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/commands.md ${_zip_dir}/commands.md
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/tools/windows/TAMIRO.INI
          -DTARGET=${_zip_dir}/TAMIRO.INI -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip tamiro-${PROJECT_VERSION}-windows-x86_64
  DEPENDS tamiro ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/commands.md
          ${PROJECT_SOURCE_DIR}/tools/windows/TAMIRO.INI
  COMMENT "Packing ${_zip}")
add_custom_target(windows_zip DEPENDS ${_zip})
