// The Windows console and clock: code page 850 bytes as they are on a
// pipe, no wait for a key without a console, sleeps that are never short
// and not one 15.6 ms tick long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/cp850.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_console.h"

namespace tamiro {
namespace {

// A pipe whose write end is a C descriptor, as a console's would be.
struct Pipe {
  Pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (::CreatePipe(&read_end, &write_end, nullptr, 1 << 16)) {
      read = read_end;
      write_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_BINARY);
    }
  }
  ~Pipe() {
    if (write_fd >= 0) ::_close(write_fd);
    if (read != nullptr) ::CloseHandle(read);
  }
  std::string take() {
    DWORD available = 0;
    std::string out;
    if (!::PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || available == 0)
      return out;
    out.resize(available);
    DWORD got = 0;
    ::ReadFile(read, out.data(), available, &got, nullptr);
    out.resize(got);
    return out;
  }
  HANDLE read = nullptr;
  int write_fd = -1;
};

TEST(Win32Console, CodePage850BytesGoToAPipeAsTheyAre) {
  Pipe pipe;
  ASSERT_GE(pipe.write_fd, 0);
  HostConsole console(pipe.write_fd, pipe.write_fd, false);
  EXPECT_FALSE(console.converts());
  const std::string text = "Impressora n\x84o responde: verifique o cabo (\x87\x83o)\n";
  console.print(text);
  console.clear();  // not a console: nothing goes out
  EXPECT_EQ(pipe.take(), text);
}

TEST(Win32Console, NoKeyIsWaitedForWithoutAConsole) {
  Pipe pipe;
  const int read_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(pipe.read), _O_BINARY);
  ASSERT_GE(read_fd, 0);
  pipe.read = nullptr;  // now the descriptor's
  HostConsole console(pipe.write_fd, read_fd, false);
  const std::uint64_t start = monotonic_now_ns();
  console.wait_key();  // a pipe with nothing in it: would block if it waited
  EXPECT_LT(monotonic_now_ns() - start, 1'000'000'000u);
  ::_close(read_fd);
}

TEST(Win32Console, CodePage850AndUtf16GoBothWays) {
  const std::string cp850 = "S\x8bO PAULO \xA0\x82\xA1\xA2\xA3 \x87\xC6\xE4";
  const std::u16string utf16 = cp850_to_utf16(cp850);
  EXPECT_EQ(utf16, u"S\u00efO PAULO \u00e1\u00e9\u00ed\u00f3\u00fa \u00e7\u00e3\u00f5");
  EXPECT_EQ(utf16_to_cp850(utf16), cp850);
  EXPECT_EQ(utf16_to_cp850(u"\u20ac"), "?");  // the euro sign is not in code page 850
}

TEST(Win32Clock, TwoMillisecondSleepsAreNeverShortNorATimerTickLong) {
  PreciseSleeps precise;
  std::vector<std::uint64_t> spans;
  for (int i = 0; i < 30; ++i) {
    const std::uint64_t start = monotonic_now_ns();
    sleep_until_ns(start + 2'000'000);
    spans.push_back(monotonic_now_ns() - start);
  }
  EXPECT_GE(*std::min_element(spans.begin(), spans.end()), 2'000'000u);
  std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
  // The default timer's tick is 15.6 ms; a raised resolution keeps a 2 ms
  // sleep far below it. (The exact figures are the benchmark's.)
  EXPECT_LT(spans[spans.size() / 2], 10'000'000u);
}

TEST(Win32Clock, TheTimeOfDayHasHundredths) {
  const TimeOfDay now = local_time_of_day();
  EXPECT_GE(now.hour, 0);
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
  EXPECT_LT(now.second, 62);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LT(now.hundredths, 100);
  const std::uint64_t a = monotonic_now_ns();
  const std::uint64_t b = monotonic_now_ns();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace tamiro
