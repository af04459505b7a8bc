// The emulated printer's fiscal state machine: one command text in, the
// printer's answer out.
//
// execute() carries out one printer command text (what arrives between the
// frame id and ETX) against a FiscalState and the fiscal memory, at the
// printer clock's time `now`. A refused command leaves the state exactly as
// it was and answers with an error number; a command carried out changes
// the state, may append to the fiscal memory, and says what it printed.
// Nothing here touches files, clocks or the line: the caller stores the
// state, prints the lines and frames the answer.
//
// The commands and their layouts are listed in emulator/README.md.
#pragma once

#include <string>
#include <string_view>

#include "emulator/fiscal_state.h"
#include "emulator/printout.h"

namespace tamiro::emulator {

// The printer's error numbers. Each was chosen for the status triple it
// gives after the translator's reply reader has translated it.
namespace error {
inline constexpr int kNone = 0;
inline constexpr int kCouponOpen = 2;          // 006002001: a fiscal coupon is open
inline constexpr int kItemLimit = 9;           // 006000001: the coupon is full
inline constexpr int kPaperOut = 10;           // 006128001: end of paper
inline constexpr int kWrongLength = 16;        // 006001001: the text has the wrong length
inline constexpr int kMechanism = 18;          // 006016001: printer in error
inline constexpr int kFiscalMemory = 19;       // 006016001: the fiscal memory is damaged
inline constexpr int kBadValue = 20;           // 006000129: a field holds an invalid value
inline constexpr int kOverflow = 30;           // 006000129: a register would overflow
inline constexpr int kTaxNotProgrammed = 34;   // 006000017: tax rate not programmed
inline constexpr int kUnknownCommand = 40;     // 006004001: no such command
inline constexpr int kNoCoupon = 41;           // 006000001: no fiscal coupon open
inline constexpr int kDayAlreadyOpen = 42;     // 006000001: the day was started already
inline constexpr int kDayNotOpen = 43;         // 006000001: the day has not been started
inline constexpr int kOutOfSequence = 44;      // 006000001: not allowed at this point
inline constexpr int kPaymentIncomplete = 45;  // 006000001: the coupon is not fully paid
inline constexpr int kNoReport = 46;           // 006000001: no management report open
inline constexpr int kNoVoucher = 47;          // 006000001: no non-fiscal voucher open / allowed
inline constexpr int kNoChange = 48;           // 006000129: the method gives no change
inline constexpr int kZPending = 49;           // 006000001: the day began on an earlier date
inline constexpr int kDayClosed = 50;          // 006000001: the day's Z was made on this date
inline constexpr int kLastBlock = 67;          // 006000000: the fiscal memory's last block
inline constexpr int kCancelNotAllowed = 70;   // 006000005: cancellation not allowed
inline constexpr int kFiscalMemoryFull = 74;   // 006016001: the fiscal memory took its last Z
inline constexpr int kClockOutOfRange = 75;    // 006016001: the clock is past the years it holds
}  // namespace error

// The coupon states the "25" status reply reports in its state field.
namespace state_field {
inline constexpr int kIdle = 1;       // no document open
inline constexpr int kSelling = 2;    // fiscal coupon open, taking items
inline constexpr int kTotalling = 4;  // subtotal discount or increase given
inline constexpr int kPaying = 8;     // payments being registered
inline constexpr int kVoucher = 20;   // non-fiscal voucher open
inline constexpr int kReport = 40;    // management report open
}  // namespace state_field

struct Outcome {
  int error = error::kNone;
  // The reply carries the two error digits before its data ("25", "2E" and
  // "2F" do not: their data starts right after the header).
  bool error_field = true;
  std::string data;
  Printout printout;
  bool carried_out() const { return error == error::kNone || error == error::kLastBlock; }
};

// The fiscal day as the clock finds it: a day belongs to the date it was
// started on; once that date has passed it needs its Z reduction before
// any more sales ("Z pending"), and after a Z nothing starts again until
// the next date.
enum class DayStatus { kNotStarted, kOpen, kZPending, kClosedToday };
DayStatus day_status(const FiscalState& state, const DateTime& now);

// Carries out `text` at `now`. A clock outside the years its two-digit
// dates hold (1980-2079) refuses all fiscal work with 75; the reads then
// show it stopped at the last moment it holds.
Outcome execute(FiscalState& state, FiscalMemory& memory, std::string_view text,
                const DateTime& now);

// The value of the "25" state field for `state`.
int state_field_of(const FiscalState& state);

}  // namespace tamiro::emulator
