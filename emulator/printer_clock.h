// The printer's clock: the host's local time, moved by the offset that
// "torvi-emu clock set" keeps in the store, an hour ahead while
// daylight-saving time is on. The clock runs on from where it was set
// because only the offset is kept, never a fixed time.
//
// Dates are civil dates without a time zone: the offset is counted on the
// host's local date and time as they read, so a change of the host's own
// summer time does not move the printer's clock by an hour.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "emulator/fiscal_state.h"

namespace tamiro::emulator {

// The years the printer's two-digit dates can hold (ddmmyy, read as
// 1980-2079).
inline constexpr int kFirstClockYear = 1980;
inline constexpr int kLastClockYear = 2079;

// Local time of `seconds` on the host.
DateTime local_date_time(std::time_t seconds);

// The printer's clock when the host's clock reads `host`.
DateTime printer_clock(std::time_t host, std::int64_t offset, bool dst);

// The offset that makes the printer's clock read `wanted` when the host's
// reads `host`.
std::int64_t clock_offset_for(const DateTime& wanted, std::time_t host, bool dst);

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", a real date and time of the
// years above; nullopt otherwise.
std::optional<DateTime> parse_clock(std::string_view text);

// `t` moved on by `seconds` (back when negative).
DateTime add_seconds(const DateTime& t, std::int64_t seconds);

// Days from the first to the second date (negative when it lies before).
std::int64_t days_between(const DateTime& first, const DateTime& second);

}  // namespace tamiro::emulator
