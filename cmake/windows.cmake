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
# (below: what is in it), and tests check it as a Windows shop gets it.

set(TAMIRO_LINUX_TOOLS_DIR "" CACHE PATH "Linux build directory holding torvi-emu and bench_win32_command06")
set(_zip_name tamiro-${PROJECT_VERSION}-windows-x86_64)
set(_zip_dir ${CMAKE_BINARY_DIR}/package/${_zip_name})
set(TAMIRO_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${_zip_name}.zip)

if(TAMIRO_BUILD_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB_RECURSE TAMIRO_WIN_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/*.cc)
  # Left out: what needs POSIX (pseudo-terminals, child processes, termios,
  # file modes: the folders posix/ of tests/), the Linux host backend's
  # tests, and torvi-emu's and the live
  # view's (they start the Linux program and serve pseudo-terminals;
  # torvi-emu.exe is tested from the zip, below).
  # The tests of a real COM port (tests/platform/win32/com_port) are a
  # binary of their own, run with the port wine maps to torvi-emu's
  # pseudo-terminal.
  list(FILTER TAMIRO_WIN_TEST_SOURCES EXCLUDE REGEX
    "/tests/(e2e|e2e_emulator|platform/host|kill|emulator/tool|emulator/web|platform/win32/com_port)/|/posix/")
  # It runs the machines' shared suite (tests/platform/suite) on the port too.
  file(GLOB TAMIRO_WIN_COM_PORT_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/platform/win32/com_port/*.cc
    ${PROJECT_SOURCE_DIR}/tests/platform/suite/*.cc)
  add_executable(tamiro_tests ${TAMIRO_WIN_TEST_SOURCES})
  add_executable(tamiro_com_port_tests ${TAMIRO_WIN_COM_PORT_TEST_SOURCES})
  foreach(binary tamiro_tests tamiro_com_port_tests)
    target_link_libraries(${binary} PRIVATE tamiro_core torvi_emulator tamiro_diag gtest gtest_main
                          gmock)
    target_compile_definitions(${binary} PRIVATE TAMIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_options(${binary} PRIVATE -static)
  endforeach()

  set(_run ${PROJECT_SOURCE_DIR}/tests/platform/win32/run_under_wine.sh)
  set(_env "TAMIRO_EXE=$<TARGET_FILE:tamiro>" "TAMIRO_TESTS_EXE=$<TARGET_FILE:tamiro_tests>"
           "TAMIRO_COM_PORT_TESTS_EXE=$<TARGET_FILE:tamiro_com_port_tests>"
           "TAMIRO_DIAG_EXE=$<TARGET_FILE:tamiro-diag>"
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
  # tamiro-diag.exe: (a) COM1=EMULADOR, a working line and CTS held low
  # (torvi-emu.exe fault busy); (b) COM1 on torvi-emu's pseudo-terminal,
  # which has no modem lines, a working line and a wrong sum.
  add_test(NAME win32_diag COMMAND ${_run} diag)
  # torvi-emu.exe serve --device on a COM port, tamiro.exe on another, a
  # pseudo-terminal pair between them.
  add_test(NAME win32_serve_device COMMAND ${_run} serve-device)
  # The package as a Windows shop gets it: its files (no wine needed), the
  # demo under wine's cmd, torvi-emu.exe's commands on EMULADOR, and the
  # live view in headless chromium. They read the zip, so the target
  # windows_zip is built before ctest runs them (.ci/stages/50-windows.sh).
  add_test(NAME windows_zip_contents
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/platform/win32/check_windows_zip.sh
                   ${TAMIRO_WINDOWS_ZIP})
  add_test(NAME win32_package_demo_venda COMMAND ${_run} demo-venda)
  # LEIA-ME.txt's quick start, typed as it stands, in a new C:\PDV.
  add_test(NAME win32_package_leia_me COMMAND ${_run} leia-me)
  add_test(NAME win32_package_torvi_emu COMMAND ${_run} torvi-emu-exe)
  add_test(NAME win32_package_live_view COMMAND ${_run} live-view)
  list(APPEND _env "TAMIRO_WINDOWS_ZIP=${TAMIRO_WINDOWS_ZIP}"
                   "TAMIRO_BROWSER_DIR=${CMAKE_BINARY_DIR}/browser")
  set_tests_properties(${_tests} win32_com_port_tests win32_e2e_builtin_emulator
                       win32_e2e_torvi_emu win32_diag win32_serve_device
                       win32_package_demo_venda win32_package_leia_me win32_package_torvi_emu
                       win32_package_live_view PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 200)
endif()

# The integrator's zip: what a Windows shop needs and nothing of the Linux
# developer's. The programs stripped (tamiro.exe, torvi-emu.exe and the
# line check tamiro-diag.exe); LEIA-ME.txt (Portuguese, UTF-8 with a byte
# order mark) and README.txt; PRIMEIRO-CAIXA.txt (the first real till step
# by step, Portuguese, with a byte order mark); the command reference as
# one HTML page in each language, made by pandoc: comandos.html from
# docs/commands.pt-BR.md and commands.html from docs/commands.md, each with
# its section on writing the command file's bytes on Windows in front
# (GitHub's heading anchors, so the reference's own links work) and a style
# that keeps code blocks unwrapped (they scroll); the sample profile; the
# demo sale and the two byte files it writes TamiRO.cmd with. Text files
# have CR LF line ends. tests/platform/win32/check_windows_zip.sh checks
# what is in it.
find_program(TAMIRO_PANDOC pandoc)
set(_win_docs ${PROJECT_SOURCE_DIR}/tools/windows)
set(_crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
if(TAMIRO_PANDOC)
  set(_pandoc ${TAMIRO_PANDOC} -f gfm -t html5 --standalone
      --include-in-header=${_win_docs}/reference-style.html)
  set(_reference
      COMMAND ${_pandoc} --metadata "title=TAMIRO ${PROJECT_VERSION}: command reference"
              --metadata lang=en -o ${CMAKE_BINARY_DIR}/package/commands.html
              ${_win_docs}/commands-windows.md ${PROJECT_SOURCE_DIR}/docs/commands.md
      COMMAND ${_pandoc} --metadata "title=TAMIRO ${PROJECT_VERSION}: referência dos comandos"
              --metadata lang=pt-BR -o ${CMAKE_BINARY_DIR}/package/comandos.html
              ${_win_docs}/comandos-windows.md ${PROJECT_SOURCE_DIR}/docs/commands.pt-BR.md)
else()
  set(_reference COMMAND ${CMAKE_COMMAND} -E echo
      "windows_zip: the command reference needs pandoc (apt-get install pandoc)"
      COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(OUTPUT ${TAMIRO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_zip_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_zip_dir}
  COMMAND ${CMAKE_STRIP} -o ${_zip_dir}/tamiro.exe $<TARGET_FILE:tamiro>
  COMMAND ${CMAKE_STRIP} -o ${_zip_dir}/torvi-emu.exe $<TARGET_FILE:torvi-emu>
  COMMAND ${CMAKE_STRIP} -o ${_zip_dir}/tamiro-diag.exe $<TARGET_FILE:tamiro-diag>
  ${_reference}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_BINARY_DIR}/package/commands.html
          -DTARGET=${_zip_dir}/commands.html -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_BINARY_DIR}/package/comandos.html
          -DTARGET=${_zip_dir}/comandos.html -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_win_docs}/LEIA-ME.txt -DTARGET=${_zip_dir}/LEIA-ME.txt
          -DVERSION=${PROJECT_VERSION} -DBOM=ON -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_win_docs}/README.txt -DTARGET=${_zip_dir}/README.txt
          -DVERSION=${PROJECT_VERSION} -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_win_docs}/PRIMEIRO-CAIXA.txt
          -DTARGET=${_zip_dir}/PRIMEIRO-CAIXA.txt -DVERSION=${PROJECT_VERSION} -DBOM=ON -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_win_docs}/TAMIRO.INI -DTARGET=${_zip_dir}/TAMIRO.INI
          -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_win_docs}/demo-venda.cmd
          -DTARGET=${_zip_dir}/demo-venda.cmd -P ${_crlf}
  COMMAND ${CMAKE_COMMAND} -DDIR=${_zip_dir}
          -P ${PROJECT_SOURCE_DIR}/cmake/command_file_bytes.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${TAMIRO_WINDOWS_ZIP} --format=zip ${_zip_name}
  DEPENDS tamiro torvi-emu tamiro-diag ${PROJECT_SOURCE_DIR}/docs/commands.md
          ${_win_docs}/commands-windows.md
          ${PROJECT_SOURCE_DIR}/docs/commands.pt-BR.md ${_win_docs}/comandos-windows.md
          ${_win_docs}/reference-style.html
          ${_win_docs}/LEIA-ME.txt ${_win_docs}/README.txt ${_win_docs}/PRIMEIRO-CAIXA.txt
          ${_win_docs}/TAMIRO.INI
          ${_win_docs}/demo-venda.cmd ${_crlf} ${PROJECT_SOURCE_DIR}/cmake/command_file_bytes.cmake
  COMMENT "Packing ${TAMIRO_WINDOWS_ZIP}")
add_custom_target(windows_zip DEPENDS ${TAMIRO_WINDOWS_ZIP})
