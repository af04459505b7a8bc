// One table of cases for every machine behind link/platform.h.
//
// The cases (backend_suite.cc) drive COM1 of a machine through the
// platform's operations alone: the BIOS serial service's functions 0-3,
// the UART's receive interrupt through the 8259 and its FIFO, the waits,
// and the file errors with their texts. Each machine supplies a Backend:
// the machine, the far end of its COM1 line, and a root for its files.
// The simulated PC instantiates the suite in tests/platform/sim/ (also in
// the Windows build), the host machine on a pseudo-terminal in
// tests/platform/host/, and the Windows host machine on a COM port of wine
// in tests/platform/win32/com_port/ (the folder's binary takes this one's
// sources too).
//
// Both machines are the same board and 16550 (platform/pc/pc_board.h); what
// still differs is each line's, and why (the cases leave it out, or set it
// first):
//   - The start: the simulated PC's UARTs are as an earlier run leaves them
//     (FIFO on, trigger level 14); the host's are as its device opens
//     (FIFO off, DTR and RTS as the device has them).
//   - Without the FIFO a second unread byte overruns the simulated holding
//     register; the host's line keeps every byte (its device's buffer and
//     the read-ahead hold them until the receiver has room).
//   - The host's transmitter hands each byte to the system at once (its
//     own UART paces the wire), so THRE and TEMT stay up; the simulated
//     line takes a character time for each.
//   - bios_port_table gives the host's COM address even for a device that
//     cannot be opened (filling the table opens no device), while the BIOS
//     service counts such a port absent, as the simulated PC's absent one.
//   - wait_for_bytes ends at the first byte on the simulated PC (a wake
//     costs nothing there); the host sleeps through the rest.
//
// Their services are one object, the host's (platform/host/host_system.h),
// so the file cases are the same code on both; the simulated PC keeps its
// own clock (virtual: the cases' waits measure it as they measure the
// host's), console (recorded) and lines' state files (under its root),
// which the cases do not use.
//
// In every backend COM2-COM4 are absent (the simulated PC's ports are
// marked absent, the host's name devices that do not exist), and the far
// end of COM1 keeps CTS and DSR up.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "link/platform.h"

namespace tamiro::testing {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Platform& pc() = 0;
  // The processor's interrupt flag (not part of Platform: only a machine
  // can tell it).
  virtual bool interrupts_enabled() = 0;
  // The handler every vector holds at the start.
  virtual InterruptHandler default_handler() = 0;
  // The directory relative file names lie in.
  virtual std::filesystem::path root() const = 0;
  // Sends `bytes` from the far end of COM1, `delay_ms` from now (of the
  // machine's clock on the simulated PC, real time on the host).
  virtual void send(std::string_view bytes, unsigned delay_ms = 0) = 0;
  // What has reached the far end of COM1 so far, once `count` bytes have
  // or a generous deadline has passed.
  virtual std::string received(std::size_t count) = 0;
};

struct BackendCase {
  const char* name;
  std::unique_ptr<Backend> (*make)();
};
inline void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class BackendTest : public ::testing::TestWithParam<BackendCase> {};

}  // namespace tamiro::testing
