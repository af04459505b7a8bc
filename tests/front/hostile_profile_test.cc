// The profile's three routines over hostile lines: lines of thousands of
// characters, a last line without a line end, NUL bytes, CR without LF,
// bytes 0x80-0xFF and ten thousand lines. The readers must stay within
// their buffers and still find the keys after such lines; the writer must
// change the key's line alone and keep every other byte, the file's tail
// above all.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front/profile.h"
#include "front/startup.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

std::string ten_thousand_lines() {
  std::string lines;
  char line[40];
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(line, sizeof line, "LINHA%05d=valor %d\r\n", i, i);
    lines += line;
  }
  return lines;
}

std::string with_nul(std::string_view before, std::string_view after) {
  std::string text(before);
  text.push_back('\0');
  text += after;
  return text;
}

struct Block {
  const char* name;
  std::string lines;  // whole lines, the last ending in CR LF
};

// Lines that hold no section header, no key of the tests and no line
// beginning with "[".
std::vector<Block> hostile_blocks() {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  return {
      {"a line of 5000 characters", ";" + std::string(5000, 'x') + "\r\n"},
      {"a line of 100000 characters", std::string(100000, 'y') + "\r\n"},
      {"a key line of 5000 characters", "OUTRA=" + std::string(5000, '7') + "\r\n"},
      {"NUL bytes", with_nul("a", "b") + with_nul("", "") + "\r\n" + with_nul("", "\r\n")},
      {"CR without LF", "a\rb\r\rc\r\r\n\r\r\n"},
      {"LF without CR", "linha\n\n"},
      {"bytes 0x80-0xFF", high + "\r\n"},
      {"ten thousand lines", ten_thousand_lines()},
  };
}

class HostileProfileTest : public testing::RunFixture {
 protected:
  std::string start_up(std::string_view section, std::string_view key) {
    return LEARQUIVOINI(run, "TAMIRO.INI", section, key);
  }
  std::pair<int, std::string> read(std::string_view section, std::string_view key,
                                   std::size_t capacity = 81) {
    std::string value = "untouched";
    int result = GETPRIVATEPROFILESTRING(run, section, key, "dflt", value, "TAMIRO.INI", capacity);
    return {result, value};
  }
  int write(std::string_view section, std::string_view key, std::string_view value) {
    return WRITEPRIVATEPROFILESTRING(run, section, key, value, "TAMIRO.INI");
  }
};

TEST_F(HostileProfileTest, ReadersFindTheKeysAfterHostileLines) {
  for (const Block& block : hostile_blocks()) {
    SCOPED_TRACE(block.name);
    const std::string& h = block.lines;
    write_profile(h + "[CONFIG]\r\n" + h + "NUMPORTA=3\r\n" + h + "PATH=C:\\PDV\r\n" + h +
                  "[TORVI]\r\n" + h + "INICIODIA=1\r\n" + h + "DATARED=010199");
    EXPECT_EQ(start_up("CONFIG", "NUMPORTA"), "3");
    EXPECT_EQ(start_up("CONFIG", "PATH"), "C:\\PDV");
    EXPECT_EQ(read("torvi", "inicioDia"), std::make_pair(1, std::string("1")));
    EXPECT_EQ(read("TORVI", "DATARED"), std::make_pair(1, std::string("010199")));
    EXPECT_EQ(read("TORVI", "TOTSUPR"), std::make_pair(0, std::string("dflt")));
    std::string path;
    EXPECT_EQ(read_profile_value_keeping_case(run, "config", "path", "x", path, "TAMIRO.INI"), 1);
    EXPECT_EQ(path, "C:\\PDV");
  }
}

TEST_F(HostileProfileTest, ReadersKeepLongValuesToTheirBuffers) {
  const std::string digits = std::string(5000, '9');
  write_profile("[CONFIG]\r\nPATH=" + digits + "\r\n[TORVI]\r\nTOTSUPR=" + digits + "\r\n" +
                "DATARED=" + with_nul("01", "0199") + "\r\n");
  // A value goes as far as the reader's 80-character piece of its line.
  EXPECT_EQ(start_up("CONFIG", "PATH"), std::string(80 - 5, '9'));
  EXPECT_EQ(read("TORVI", "TOTSUPR"), std::make_pair(1, std::string(80 - 8, '9')));
  EXPECT_EQ(read("TORVI", "TOTSUPR", 15), std::make_pair(1, std::string(14, '9')));
  // The value ends at a NUL, as the line's text does.
  EXPECT_EQ(read("TORVI", "DATARED"), std::make_pair(1, std::string("01")));
}

TEST_F(HostileProfileTest, StartUpOverALongPathStaysInItsBuffers) {
  write_profile("[CONFIG]\r\nNUMPORTA=" + std::string(300, '9') +
                "\r\nPATH=" + std::string(5000, 'p') + "\r\nModoEscrita=-" + std::string(300, '9') +
                "\r\n[TORVI]\r\nINICIODIA=1\r\n");
  EXPECT_EQ(MAIN(run, std::span<const std::string_view>()), 0);  // no command file there
  EXPECT_EQ(run.IPORTA, 32767);
  EXPECT_EQ(run.IMODOESCRITA, -32768);
  // The value is the reader's 80-character piece less "PATH=".
  EXPECT_EQ(run.path(), std::string(75, 'P') + "\\");
  EXPECT_EQ(std::string(run.CARQCOMANDO.data()), std::string(75, 'P') + "\\TamiRO.cmd");
  EXPECT_TRUE(printer.bytes().empty());
}

TEST_F(HostileProfileTest, WriterKeepsEveryOtherByte) {
  const std::string last_without_line_end = "FIM" + std::string(3000, 'z');
  for (const Block& block : hostile_blocks()) {
    SCOPED_TRACE(block.name);
    const std::string& h = block.lines;
    const std::string before = h + "[TORVI]\r\n" + h;
    for (const std::string& end : {std::string(), last_without_line_end, h}) {
      const std::string after = h + "DATARED=010199\r\n" + h + "[CHEQUE]\r\n" + h + end;
      write_profile(before + "INICIODIA=0\r\n" + after);
      EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
      EXPECT_EQ(profile(), before + "INICIODIA=1\r\n" + after);
      // Readers and writer agree on the line they found.
      EXPECT_EQ(read("TORVI", "INICIODIA"), std::make_pair(1, std::string("1")));
    }
  }
}

TEST_F(HostileProfileTest, WriterReplacesAHostileKeyLineWhole) {
  const std::string before = "[TORVI]\r\n";
  const std::string after = "DATARED=010199\r\n" + ten_thousand_lines() + "FIM";
  const std::string key_lines[] = {
      "INICIODIA=0" + std::string(100000, '0') + "\r\n",
      with_nul("INICIODIA=0", "resto da linha") + "\r\n",
      "INICIODIA=0\rresto\r\n",
      "INICIODIA=0\n",
  };
  for (const std::string& key_line : key_lines) {
    write_profile(before + key_line + after);
    EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
    EXPECT_EQ(profile(), before + "INICIODIA=1\r\n" + after);
  }
}

TEST_F(HostileProfileTest, AFileOfOneLineIsLeftAlone) {
  // CR alone ends no line: the whole file is one line, the section's header
  // line, so its body is empty. The same for one line of 100000 characters
  // to the writer, which takes lines whole.
  const std::string files[] = {
      "[TORVI]\rINICIODIA=0\rDATARED=010199\r",
      "[TORVI]" + std::string(100000, ' ') + "INICIODIA=0",
  };
  for (const std::string& file : files) {
    write_profile(file);
    EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 0);
    EXPECT_EQ(profile(), file);
  }
  EXPECT_EQ(read("TORVI", "INICIODIA").first, 1);  // the readers take it in pieces
  write_profile(files[0]);
  EXPECT_EQ(read("TORVI", "INICIODIA").first, 0);
  EXPECT_EQ(start_up("TORVI", "INICIODIA"), "-3");
}

}  // namespace
}  // namespace tamiro
