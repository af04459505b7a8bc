// Line faults that a developer injects to test a point-of-sale application
// against a misbehaving printer. They wait in the store, in the order they
// were given, and each applies to the next `remaining` frames that arrive
// with a good check sum:
//
//   busy      the printer is stuck busy for `amount` seconds. On a line
//             with CTS (the built-in emulator) it holds CTS low for that long
//             (from the plug-in when the fault is next in line, so nothing is
//             sent); a frame it falls on is carried out and answered that
//             long after its printing, which is all a pseudo-terminal (no
//             CTS) can do.
//   no-answer the frame is carried out but its reply is lost.
//   nak       the frame is answered with NAK and not carried out.
//   noise     `amount` noise bytes go out before the reply (or the bytes of
//             `detail`, given in hex: wire/hex.h).
//   corrupt   one byte of the reply, at offset `amount` from its DC4 (or the
//             middle of the reply when `amount` is negative), is sent XORed
//             with the value in `detail` (hex, default 01).
//   error     the frame is refused with the error number `amount`.
//
// Paper out, paper near its end and a mechanism error are states of the
// printer, not line faults: they are kept with the fiscal state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamiro::emulator {

enum class FaultKind { kBusy, kNoAnswer, kNak, kNoise, kCorrupt, kError };

struct Fault {
  std::int64_t id = 0;  // the store's number for it
  FaultKind kind = FaultKind::kNak;
  int remaining = 1;
  std::int64_t amount = 0;
  std::string detail;
};

std::string_view fault_name(FaultKind kind);
std::optional<FaultKind> fault_kind(std::string_view name);

}  // namespace tamiro::emulator
