// The PC BIOS serial service (INT 14h), functions 0-3, as the original PC
// BIOS carries them out on a port's 8250/16550 registers. Both machines
// serve INT 14h with it: the simulated PC on its simulated UARTs, the host
// on the registers it carries out on a serial device; each supplies the
// Board (its bus, its clock and how time passes).
//
//   0  initialise: AL = bits 7-5 rate (110, 150, 300, 600, 1200, 2400, 4800,
//      9600 baud), bits 4-3 parity (x0 none, 01 odd, 11 even), bit 2 stop
//      bits (0: one, 1: two), bits 1-0 word length (10: 7 bits, 11: 8 bits).
//      Sets the divisor and LCR, switches the UART's interrupts off (IER 0)
//      and returns the status as function 3.
//   1  send AL: writes MCR := DTR|RTS (OUT1, OUT2 and loopback drop), waits
//      for DSR and CTS, then for THRE, and writes the byte. AH = the line
//      status; on a time-out AH = the last status read with bit 7 set.
//   2  receive: writes MCR := DTR (RTS, OUT1, OUT2 and loopback drop), waits
//      for DSR, then for data ready, and reads the byte into AL; AH = the
//      line status's error bits (0x1E). On a time-out AH bit 7 is set.
//   3  status: AH = LSR, AL = MSR.
//
// The MCR writes of functions 1 and 2 are the original BIOS's: after them
// the UART's interrupt no longer reaches the interrupt controller (OUT2 is
// down) until something raises OUT2 again.
//
// Each wait polls its register until the bits are up, for at most
// kBiosTimeoutNs of the board's time (the original BIOS counts 65536 polls
// for each unit of its time-out table, about half a second to a second on
// the machines of its day; one second here), letting time pass between two
// polls (virtual time on the simulated PC, a sleep on the host). The interrupt flag is left as the
// caller had it: the PC BIOS enables interrupts on entry, but here a
// caller's interrupt-free section stays free of interrupts.
//
// A port number outside 0-3 or an absent port (port table entry 0) returns
// AH = 0x80 (time-out) and AL = 0 without touching anything. (The PC BIOS
// indexes its table with any number and returns AX unchanged for an absent
// port, which a caller would read as a line status.)
#pragma once

#include <cstdint>

namespace tamiro {

inline constexpr std::uint64_t kBiosTimeoutNs = 1'000'000'000;

class PcBiosSerial {
 public:
  // The machine the service runs on.
  class Board {
   public:
    virtual ~Board() = default;
    // Port table entry n (0-3); 0 when the port is absent.
    virtual std::uint16_t port_table(int n) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint64_t now_ns() const = 0;
    // Lets virtual time pass until the next event of the machine or
    // `deadline_ns`, whichever is first.
    virtual void pass_time(std::uint64_t deadline_ns) = 0;
  };

  explicit PcBiosSerial(Board& board) : board_(board) {}

  // AH = function, AL = value, DX = port number; returns AX.
  std::uint16_t call(std::uint8_t function, std::uint8_t value, std::uint16_t port);

 private:
  std::uint16_t initialise(std::uint16_t base, std::uint8_t parameters);
  std::uint16_t send(std::uint16_t base, std::uint8_t byte);
  std::uint16_t receive(std::uint16_t base);
  std::uint16_t status(std::uint16_t base);
  // Polls `address` until all of `mask` is set or the time-out passes;
  // `last` is the last value read.
  bool wait_for_status(std::uint16_t address, std::uint8_t mask, std::uint8_t& last);

  Board& board_;
};

}  // namespace tamiro
