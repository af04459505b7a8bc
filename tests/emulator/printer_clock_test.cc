// The printer's clock: set to a moment, it runs on from there with the
// host's; the texts "clock set" takes.
#include "emulator/printer_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamiro::emulator {
namespace {

std::string shown(const DateTime& t) { return printed_date_time(t); }

// The offset is worked out once, for one host moment, and must then hold for later ones: 45
// seconds on, it carries 23:59:30 over the minute, the day and the year to 00:00:15.
TEST(PrinterClock, SetToAMomentItRunsOnWithTheHost) {
  const std::time_t host = 1710496800;  // any moment of the host
  const DateTime wanted{2030, 12, 31, 23, 59, 30};
  // The offset and the reading get the same dst flag, and with either value the wanted moment
  // comes out unchanged.
  for (bool dst : {false, true}) {
    std::int64_t offset = clock_offset_for(wanted, host, dst);
    EXPECT_EQ(shown(printer_clock(host, offset, dst)), "31/12/2030 23:59:30") << dst;
    EXPECT_EQ(shown(printer_clock(host + 45, offset, dst)), "01/01/2031 00:00:15") << dst;
  }
  EXPECT_EQ(shown(printer_clock(host, 0, false)), shown(local_date_time(host)))
      << "no offset is the host's local time";
  EXPECT_EQ(shown(add_seconds({2024, 2, 28, 23, 59, 30}, 60)), "29/02/2024 00:00:30");
  // Dates are counted, not full 24 hours: the two moments are 25 hours apart, yet two midnights
  // lie between them because 2024 has a 29th of February.
  EXPECT_EQ(days_between({2024, 2, 28, 23, 0, 0}, {2024, 3, 1, 0, 0, 0}), 2);
}

TEST(PrinterClock, TakesADateAndTimeOfTheYearsItsDatesHold) {
  struct Case {
    std::string text;
    std::string shown;  // "" when refused
  };
  // Seconds may be left out and then read as 00, but a part that is given keeps its fixed width,
  // so a month of 3 or seconds of 5 are refused. The bounds 1980 and 2079 are tried from both
  // sides.
  for (const Case& c : std::vector<Case>{{"2024-03-16 09:00", "16/03/2024 09:00:00"},
                                         {"2024-02-29 23:59:59", "29/02/2024 23:59:59"},
                                         {"1980-01-01 00:00", "01/01/1980 00:00:00"},
                                         {"2079-12-31 23:59", "31/12/2079 23:59:00"},
                                         {"2023-02-29 10:00", ""},
                                         {"1979-12-31 23:59", ""},
                                         {"2080-01-01 00:00", ""},
                                         {"2024-03-16 24:00", ""},
                                         {"2024-03-16 09:60", ""},
                                         {"2024-3-16 09:00", ""},
                                         {"2024-03-16", ""},
                                         {"2024-03-16T09:00", ""},
                                         {"2024-03-16 09:00:5", ""},
                                         {"", ""}}) {
    auto parsed = parse_clock(c.text);
    EXPECT_EQ(parsed ? shown(*parsed) : "", c.shown) << c.text;
  }
}

}  // namespace
}  // namespace tamiro::emulator
