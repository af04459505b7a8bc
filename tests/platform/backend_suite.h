// One table of cases for every machine behind link/platform.h.
//
// The cases (backend_suite.cc) drive COM1 of a machine through the
// platform's operations alone: the BIOS serial service's functions 0-3,
// the UART's receive interrupt through the 8259 and its FIFO, the waits,
// and the file errors with their texts. Each machine supplies a Backend:
// the machine, the far end of its COM1 line, and a root for its files.
// The simulated PC instantiates the suite in tests/platform/sim/ (also in
// the Windows build), the host machine on a pseudo-terminal in
// tests/platform/host/.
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
