// The host console: code page 850 texts on terminals and pipes, the clear
// and the wait for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/host/host_console.h"

namespace tamiro {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair as a console sees it: the slave is the terminal,
// the master is the person at it. It starts cooked, with echo, as a new
// terminal does.
struct Terminal {
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  bool ok() const { return master >= 0 && slave >= 0; }
  // What reached the screen so far (waits briefly for it).
  std::string screen() const {
    std::string out;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      char buffer[512];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
};

struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  std::string drain() const {
    ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int read_end = -1;
  int write_end = -1;
};

struct Cp850Case {
  const char* cp850;
  const char* utf8;
};

TEST(Cp850ToUtf8, KnownCharacters) {
  const Cp850Case cases[] = {
      {"\x80", "Ç"},      {"\x81", "ü"},      {"\x83", "â"}, {"\x84", "ä"}, {"\x87", "ç"},
      {"\x9F", "ƒ"},      {"\xA0", "á"},      {"\xA2", "ó"}, {"\xA4", "ñ"}, {"\xB0", "░"},
      {"\xB5", "Á"},      {"\xC6", "ã"},      {"\xC7", "Ã"}, {"\xC9", "╔"}, {"\xD5", "ı"},
      {"\xDB", "█"},      {"\xE4", "õ"},      {"\xE5", "Õ"}, {"\xF2", "‗"}, {"\xFE", "■"},
      {"\xF0", "\u00AD"}, {"\xFF", "\u00A0"},
  };
  for (const Cp850Case& c : cases) {
    EXPECT_EQ(cp850_to_utf8(c.cp850), c.utf8)
        << "byte " << std::hex << (static_cast<unsigned>(c.cp850[0]) & 0xFF);
  }
}

TEST(Cp850ToUtf8, TheProgramsMessages) {
  EXPECT_EQ(cp850_to_utf8("Par\x83metro inv\xA0lido"), "Parâmetro inválido");
  EXPECT_EQ(cp850_to_utf8("Excesso de par\x83metros"), "Excesso de parâmetros");
  EXPECT_EQ(cp850_to_utf8("Tamiro.exe para impressoras torvi - vers\x84o 1.03"),
            "Tamiro.exe para impressoras torvi - versäo 1.03");
}

TEST(Cp850ToUtf8, AsciiAndControlBytesPassUnchanged) {
  std::string low;
  for (int b = 0; b < 0x80; ++b) low.push_back(static_cast<char>(b));
  EXPECT_EQ(cp850_to_utf8(low), low);
}

TEST(Cp850ToUtf8, EveryHighByteIsADistinctCharacter) {
  std::set<std::string> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8 = cp850_to_utf8(std::string(1, static_cast<char>(b)));
    ASSERT_GE(utf8.size(), 2u) << b;
    EXPECT_TRUE(seen.insert(utf8).second) << "byte " << b << " maps like another";
  }
}

TEST(HostConsole, APipeGetsTheBytesAsTheyAre) {
  Pipe out;
  ASSERT_GE(out.read_end, 0);
  HostConsole console(out.write_end, -1, /*utf8_locale=*/true);
  EXPECT_FALSE(console.converts());
  console.clear();
  console.print("Par\x83metro inv\xA0lido\r\n");
  EXPECT_EQ(out.drain(), "Par\x83metro inv\xA0lido\r\n");  // no clear sequence either
}

TEST(HostConsole, AUtf8TerminalGetsUtf8AndTheClear) {
  Terminal term;
  ASSERT_TRUE(term.ok());
  termios raw{};
  ::tcgetattr(term.slave, &raw);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(term.slave, TCSANOW, &raw);
  HostConsole console(term.slave, term.slave, /*utf8_locale=*/true);
  EXPECT_TRUE(console.converts());
  console.clear();
  console.print("Erro ao criar o arquivo status.txt. vers\x84o");
  EXPECT_EQ(term.screen(), "\x1b[H\x1b[2JErro ao criar o arquivo status.txt. versäo");
}

TEST(HostConsole, ATerminalOfAnotherLocaleGetsTheBytes) {
  Terminal term;
  ASSERT_TRUE(term.ok());
  HostConsole console(term.slave, term.slave, /*utf8_locale=*/false);
  EXPECT_FALSE(console.converts());
  console.print("inv\xA0lido");
  EXPECT_EQ(term.screen(), "inv\xA0lido");
}

TEST(HostConsole, TheWaitForAKeyReturnsAtOnceWithoutATerminal) {
  Pipe in;  // open and empty: a read would block for ever
  ASSERT_GE(in.read_end, 0);
  HostConsole console(-1, in.read_end, false);
  auto waited = std::async(std::launch::async, [&] { console.wait_key(); });
  bool returned = waited.wait_for(2s) == std::future_status::ready;
  if (!returned) {
    [[maybe_unused]] ssize_t n = ::write(in.write_end, "x", 1);  // free the thread
  }
  EXPECT_TRUE(returned);
}

TEST(HostConsole, TheWaitForAKeyTakesOneKeyWithoutEchoAndRestoresTheTerminal) {
  Terminal term;
  ASSERT_TRUE(term.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(term.slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  HostConsole console(term.master, term.slave, false);
  auto waited = std::async(std::launch::async, [&] { console.wait_key(); });
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);  // it does wait
  // One key, no Enter: taken all the same (non-canonical).
  ASSERT_EQ(::write(term.master, "k", 1), 1);
  ASSERT_EQ(waited.wait_for(2s), std::future_status::ready);

  EXPECT_EQ(term.screen(), "");  // not echoed
  termios after{};
  ASSERT_EQ(::tcgetattr(term.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST(HostConsoleLocale, ReadsTheEnvironmentAndLeavesTheProcessLocale) {
  const char* saved = ::getenv("LC_ALL");
  std::string saved_value = saved != nullptr ? saved : "";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  bool utf8 = environment_locale_is_utf8();
  ::setenv("LC_ALL", "C", 1);
  bool c_locale = environment_locale_is_utf8();
  if (saved != nullptr) {
    ::setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  EXPECT_TRUE(utf8);
  EXPECT_FALSE(c_locale);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

}  // namespace
}  // namespace tamiro
