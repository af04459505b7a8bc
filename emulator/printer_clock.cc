#include "emulator/printer_clock.h"

#include <chrono>

#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

sys_days date_of(const DateTime& t) {
  return sys_days(std::chrono::year(t.year) / std::chrono::month(static_cast<unsigned>(t.month)) /
                  std::chrono::day(static_cast<unsigned>(t.day)));
}

// `t` as seconds on a clock without a time zone.
std::int64_t seconds_of(const DateTime& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(date_of(t).time_since_epoch()).count() +
         t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime date_time_of(std::int64_t seconds) {
  sys_seconds at{std::chrono::seconds(seconds)};
  sys_days day = std::chrono::floor<days>(at);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss<std::chrono::seconds> time(at - day);
  DateTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  return t;
}

}  // namespace

DateTime local_date_time(std::time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  DateTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  return t;
}

DateTime printer_clock(std::time_t host, std::int64_t offset, bool dst) {
  return date_time_of(seconds_of(local_date_time(host)) + offset + (dst ? 3600 : 0));
}

std::int64_t clock_offset_for(const DateTime& wanted, std::time_t host, bool dst) {
  return seconds_of(wanted) - seconds_of(local_date_time(host)) - (dst ? 3600 : 0);
}

std::optional<DateTime> parse_clock(std::string_view text) {
  // YYYY-MM-DD HH:MM[:SS]
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      (text.size() == 19 && text[16] != ':')) {
    return std::nullopt;
  }
  auto year = parse_digits(text.substr(0, 4));
  auto month = parse_digits(text.substr(5, 2));
  auto day = parse_digits(text.substr(8, 2));
  auto hour = parse_digits(text.substr(11, 2));
  auto minute = parse_digits(text.substr(14, 2));
  auto second =
      text.size() == 19 ? parse_digits(text.substr(17, 2)) : std::optional<std::int64_t>(0);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < kFirstClockYear || *year > kLastClockYear || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)),
                                  std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;
  return DateTime{static_cast<int>(*year), static_cast<int>(*month),  static_cast<int>(*day),
                  static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second)};
}

DateTime add_seconds(const DateTime& t, std::int64_t seconds) {
  return date_time_of(seconds_of(t) + seconds);
}

std::int64_t days_between(const DateTime& first, const DateTime& second) {
  return (date_of(second) - date_of(first)).count();
}

}  // namespace tamiro::emulator
