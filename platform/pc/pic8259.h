// The PC's 8259A interrupt controller (the master only: lines 0-7, vectors
// 0x08-0x0F), as the PC BIOS leaves it programmed: edge-triggered, fully
// nested with line 0 the highest priority, non-buffered.
//
// Port 0x20 (offset 0) takes the end-of-interrupt commands and OCW3 and
// reads back IRR or ISR; port 0x21 (offset 1) is the mask register. The
// board drives each line's request level with set_request(); a rising edge
// latches the line in IRR. The machine asks pending_line() whether a line
// may interrupt the processor now, and acknowledge() when it has delivered
// it (the line moves from IRR to ISR and stays in service until an end of
// interrupt).
#pragma once

#include <cstdint>

#include "platform/pc/pc_hardware.h"

namespace tamiro {

class Pic8259 {
 public:
  Pic8259() { reset(); }

  // The state the BIOS leaves: mask kBiosMask, nothing requested or in service.
  void reset();

  std::uint8_t read(int offset);
  void write(int offset, std::uint8_t value);

  // The request level of `line` (0-7) as the board drives it.
  void set_request(int line, bool level);
  // The line that would interrupt the processor now (requested, unmasked,
  // and no line of the same or a higher priority in service), or -1.
  int pending_line() const;
  void acknowledge(int line);

  std::uint8_t imr() const { return imr_; }
  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }

 private:
  std::uint8_t imr_ = 0;  // interrupt mask register
  std::uint8_t irr_ = 0;  // interrupt request register
  std::uint8_t isr_ = 0;  // in-service register
  // Hidden state.
  std::uint8_t levels_ = 0;  // the request lines' levels, for edge detection
  bool read_isr_ = false;    // OCW3: port 0x20 reads ISR instead of IRR
};

}  // namespace tamiro
