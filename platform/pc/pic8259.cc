#include "platform/pc/pic8259.h"

namespace tamiro {

void Pic8259::reset() {
  imr_ = pic::kBiosMask;
  irr_ = 0;
  isr_ = 0;
  levels_ = 0;
  read_isr_ = false;
}

std::uint8_t Pic8259::read(int offset) {
  if (offset & 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(int offset, std::uint8_t value) {
  if (offset & 1) {
    imr_ = value;
    return;
  }
  if (value & 0x10) {
    // ICW1: nothing on this machine re-initialises the controller, so the
    // initialisation sequence is not modelled and the write is ignored.
    return;
  }
  if (value & 0x08) {
    // OCW3: only the register-read selection is modelled (no poll, no
    // special mask mode).
    if ((value & 0x03) == 0x02) read_isr_ = false;
    if ((value & 0x03) == 0x03) read_isr_ = true;
    return;
  }
  // OCW2. Rotation is not modelled: the rotating forms act as their plain
  // end of interrupt, and "set priority" is ignored.
  switch (value & 0xE0) {
    case pic::kNonSpecificEoi:
    case 0xA0:  // rotate on non-specific EOI
      for (int line = 0; line < 8; ++line) {
        if (isr_ & (1u << line)) {
          isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << line));
          break;
        }
      }
      break;
    case pic::kSpecificEoi:
    case 0xE0:  // rotate on specific EOI
      isr_ = static_cast<std::uint8_t>(isr_ & ~(1u << (value & 0x07)));
      break;
    default:
      break;
  }
}

void Pic8259::set_request(int line, bool level) {
  std::uint8_t bit = static_cast<std::uint8_t>(1u << (line & 7));
  bool was = (levels_ & bit) != 0;
  if (level && !was) irr_ |= bit;  // a rising edge latches the request
  // A request that goes away before it is acknowledged is dropped. (The
  // chip would answer the processor with a spurious line 7 instead; nothing
  // here relies on that.)
  if (!level) irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
  levels_ =
      level ? static_cast<std::uint8_t>(levels_ | bit) : static_cast<std::uint8_t>(levels_ & ~bit);
}

int Pic8259::pending_line() const {
  std::uint8_t ready = static_cast<std::uint8_t>(irr_ & ~imr_);
  for (int line = 0; line < 8; ++line) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (isr_ & bit) return -1;  // this line or a higher one is in service
    if (ready & bit) return line;
  }
  return -1;
}

void Pic8259::acknowledge(int line) {
  std::uint8_t bit = static_cast<std::uint8_t>(1u << (line & 7));
  irr_ = static_cast<std::uint8_t>(irr_ & ~bit);
  isr_ |= bit;
}

}  // namespace tamiro
