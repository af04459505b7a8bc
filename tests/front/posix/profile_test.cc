#include "front/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

// The example profile of the configuration guide, one entry a line.
constexpr std::string_view kExample =
    "[CONFIG]\r\n"
    "NUMPORTA=1\r\n"
    "PATH=C:\\PDV\r\n"
    "ModoEscrita=1\r\n"
    "[TORVI]\r\n"
    "INICIODIA=1\r\n"
    "TOTSUPR=00000000012345\r\n";

class ProfileTest : public testing::RunFixture {
 protected:
  std::string start_up(std::string_view section, std::string_view key) {
    return LEARQUIVOINI(run, "TAMIRO.INI", section, key);
  }
  // The profile reader's result and value, with `fallback` as the default.
  std::pair<int, std::string> read(std::string_view section, std::string_view key,
                                   std::string_view fallback = "0", std::size_t capacity = 81) {
    std::string value = "untouched";
    int result =
        GETPRIVATEPROFILESTRING(run, section, key, fallback, value, "TAMIRO.INI", capacity);
    return {result, value};
  }
  int write(std::string_view section, std::string_view key, std::string_view value) {
    return WRITEPRIVATEPROFILESTRING(run, section, key, value, "TAMIRO.INI");
  }
  // Names in the directory other than the profile and its link.
  std::vector<std::string> stray_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name != "TAMIRO.INI" && name != "real.ini") names.push_back(name);
    }
    return names;
  }
};

struct StartUpCase {
  const char* profile;
  const char* section;
  const char* key;
  const char* expected;
};

TEST_F(ProfileTest, StartUpReaderFollowsItsLeadLineRules) {
  const StartUpCase cases[] = {
      {kExample.data(), "CONFIG", "NUMPORTA", "1"},
      {kExample.data(), "CONFIG", "PATH", "C:\\PDV"},
      // Case-sensitive: [Config] is not [CONFIG], but the key is searched
      // in every non-lead line until a section is seen.
      {kExample.data(), "Config", "ModoEscrita", "1"},
      // Lead lines are [CONFIG] and INICIODIA=1: the key is never searched.
      {kExample.data(), "TORVI", "INICIODIA", "-2"},
      {kExample.data(), "CONFIG", "numporta", "-3"},
      {kExample.data(), "CONFIG", "DATARED", "-3"},
      {kExample.data(), "NOSUCH", "NOSUCH", "-2"},
      // A comment first: [CONFIG] ends the first body, NUMPORTA=1 is a lead.
      {"; comment\r\n[CONFIG]\r\nNUMPORTA=1\r\nPATH=C:\\PDV\r\nModoEscrita=1\r\n", "CONFIG",
       "NUMPORTA", "-2"},
      {"; comment\r\n[CONFIG]\r\nNUMPORTA=1\r\nPATH=C:\\PDV\r\nModoEscrita=1\r\n", "CONFIG", "PATH",
       "C:\\PDV"},
      // Cut at ";" or "#", blanks kept, the key found as a substring.
      {"[CONFIG]\r\nNUMPORTA=2 ; second port\r\n", "CONFIG", "NUMPORTA", "2 "},
      {"[CONFIG]\r\nPATH=x#y\r\n", "CONFIG", "PATH", "x"},
      {"[CONFIG]\r\nXNUMPORTA=5\r\n", "CONFIG", "NUMPORTA", "5"},
      {"[CONFIG]\r\nPATH = x\r\n", "CONFIG", "PATH", "-3"},
      {"[CONFIG]\r\n;NUMPORTA=3\r\n", "CONFIG", "NUMPORTA", "-3"},
      // Lines ending in LF alone read the same; an empty value is a value.
      {"[CONFIG]\nNUMPORTA=3\n", "CONFIG", "NUMPORTA", "3"},
      {"[CONFIG]\r\nPATH=\r\n", "CONFIG", "PATH", ""},
      {"[CONFIG]\r\nPATH=last", "CONFIG", "PATH", "last"},
  };
  for (const StartUpCase& c : cases) {
    write_profile(c.profile);
    EXPECT_EQ(start_up(c.section, c.key), c.expected) << c.section << " " << c.key << " in\n"
                                                      << c.profile;
  }
}

TEST_F(ProfileTest, StartUpReaderWithoutProfileGivesMinusFour) {
  EXPECT_EQ(start_up("CONFIG", "NUMPORTA"), "-4");
}

TEST_F(ProfileTest, StartUpReaderFindsTheSameFileUnderAnotherCase) {
  dir.write("TamiRO.INI", kExample);
  EXPECT_EQ(LEARQUIVOINI(run, "TAMIRO.INI", "CONFIG", "NUMPORTA"), "1");
  EXPECT_EQ(LEARQUIVOINI(run, "tamiro.ini", "Config", "ModoEscrita"), "1");
}

TEST_F(ProfileTest, StartUpReaderTakesLongLinesInPieces) {
  // 80 characters of a comment, then "NUMPORTA=7" as the next piece.
  std::string long_line = std::string(80, 'x') + "NUMPORTA=7\r\n";
  write_profile("[CONFIG]\r\n" + long_line);
  EXPECT_EQ(start_up("CONFIG", "NUMPORTA"), "7");
  // A value reaching past the 80th character comes back cut there.
  write_profile("[CONFIG]\r\nPATH=" + std::string(100, 'p') + "\r\n");
  EXPECT_EQ(start_up("CONFIG", "PATH"), std::string(75, 'p'));
}

struct ReaderCase {
  const char* profile;
  const char* section;
  const char* key;
  int result;
  const char* value;
};

TEST_F(ProfileTest, ProfileReaderComparesInUpperCaseInTheFirstMatchingSection) {
  const ReaderCase cases[] = {
      {kExample.data(), "torvi", "inicioDia", 1, "1"},
      {kExample.data(), "TORVI", "TOTSUPR", 1, "00000000012345"},
      {kExample.data(), "TORVI", "DATARED", 0, "0"},
      {kExample.data(), "NOSUCH", "INICIODIA", 0, "0"},
      {kExample.data(), "config", "modoescrita", 1, "1"},
      // The section ends at the next line beginning with "[".
      {kExample.data(), "CONFIG", "INICIODIA", 0, "0"},
      // The value comes back in upper case.
      {"[CHEQUE]\r\nMOEDASING=Real\r\n", "CHEQUE", "MOEDASING", 1, "REAL"},
      // A commented-out header still opens the section.
      {";[TORVI]\r\nINICIODIA=1\r\n", "TORVI", "INICIODIA", 1, "1"},
      // A header after other text counts too.
      {"x [TORVI]\r\nINICIODIA=1\r\n", "TORVI", "INICIODIA", 1, "1"},
      // Only the first matching section is searched.
      {"[TORVI]\r\nA=1\r\n[TORVI]\r\nINICIODIA=1\r\n", "TORVI", "INICIODIA", 0, "0"},
      // Cut at the comment, a blank kept.
      {"[CONFIG]\r\nNUMPORTA=2 ; second port\r\n", "CONFIG", "NUMPORTA", 1, "2 "},
      // The header line itself is not searched for the key.
      {"[TORVI] INICIODIA=1\r\n", "TORVI", "INICIODIA", 0, "0"},
  };
  for (const ReaderCase& c : cases) {
    write_profile(c.profile);
    auto [result, value] = read(c.section, c.key);
    EXPECT_EQ(result, c.result) << c.section << " " << c.key << " in\n" << c.profile;
    EXPECT_EQ(value, c.value) << c.section << " " << c.key << " in\n" << c.profile;
  }
}

TEST_F(ProfileTest, ProfileReaderReturnsTheDefaultUnchanged) {
  write_profile(kExample);
  EXPECT_EQ(read("TORVI", "DATARED", "Real"), (std::pair<int, std::string>{0, "Real"}));
}

TEST_F(ProfileTest, ProfileReaderWithoutProfileLeavesTheBufferAlone) {
  EXPECT_EQ(read("TORVI", "INICIODIA"), (std::pair<int, std::string>{-4, "untouched"}));
}

TEST_F(ProfileTest, ProfileReaderBoundsTheValueToTheCallersBuffer) {
  write_profile("[TORVI]\r\nINICIODIA=123456789\r\n");
  EXPECT_EQ(read("TORVI", "INICIODIA", "", 5), (std::pair<int, std::string>{1, "1234"}));
  EXPECT_EQ(read("TORVI", "NOSUCH", "abcdefgh", 5), (std::pair<int, std::string>{0, "abcd"}));
}

TEST_F(ProfileTest, KeepingCaseReaderSearchesTheSameWayButKeepsTheValue) {
  write_profile("[portas]\r\nCom1=/dev/ttyUSB0\r\ncom2=Emulador ; built in\r\n[X]\r\nCOM3=/a\r\n");
  std::string value;
  EXPECT_EQ(read_profile_value_keeping_case(run, "PORTAS", "COM1", "d", value, "TAMIRO.INI"), 1);
  EXPECT_EQ(value, "/dev/ttyUSB0");
  EXPECT_EQ(read_profile_value_keeping_case(run, "PORTAS", "COM2", "d", value, "TAMIRO.INI"), 1);
  EXPECT_EQ(value, "Emulador ");
  EXPECT_EQ(read_profile_value_keeping_case(run, "PORTAS", "COM3", "d", value, "TAMIRO.INI"), 0);
  EXPECT_EQ(value, "d");
  value = "kept";
  EXPECT_EQ(read_profile_value_keeping_case(run, "PORTAS", "COM1", "d", value, "NONE.INI"), -4);
  EXPECT_EQ(value, "kept");
}

// --- Writer ----------------------------------------------------------------

TEST_F(ProfileTest, WriterChangesOnlyTheKeysLine) {
  write_profile(kExample);
  EXPECT_EQ(write("TORVI", "TOTSUPR", "00000000099999"), 1);
  std::string expected(kExample);
  expected.replace(expected.find("00000000012345"), 14, "00000000099999");
  EXPECT_EQ(profile(), expected);
}

TEST_F(ProfileTest, WriterKeepsTheRestWhateverTheNewLength) {
  const std::string before = "; top\r\n[CHEQUE]\r\n";
  const std::string after = "MOEDAPLU=Reais\r\n[FORMATO]\r\n001=a;b\r\n";
  for (std::string value : {"R", "Real", "Reais e centavos de reais"}) {
    write_profile(before + "MoedaSing=Real   # singular\r\n" + after);
    EXPECT_EQ(write("cheque", "moedasing", value), 1) << value;
    EXPECT_EQ(profile(), before + "MOEDASING=" + value + "\r\n" + after) << value;
  }
}

TEST_F(ProfileTest, WriterOnTheLastLineWithAndWithoutALineEnd) {
  write_profile("[TORVI]\r\nINICIODIA=0");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
  EXPECT_EQ(profile(), "[TORVI]\r\nINICIODIA=1\r\n");
  write_profile("[TORVI]\r\nINICIODIA=0\r\n");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
  EXPECT_EQ(profile(), "[TORVI]\r\nINICIODIA=1\r\n");
}

TEST_F(ProfileTest, WriterFindsTheSectionAsTheReaderDoes) {
  // A commented-out header still opens the section; only the first matching
  // header is searched, and its body ends at the next line beginning with "[".
  write_profile(";[TORVI]\r\nINICIODIA=0\r\n[TORVI]\r\nINICIODIA=0\r\n");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
  EXPECT_EQ(profile(), ";[TORVI]\r\nINICIODIA=1\r\n[TORVI]\r\nINICIODIA=0\r\n");
  write_profile("[TORVI]\r\nA=1\r\n[TORVI]\r\nINICIODIA=0\r\n");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 0);
  EXPECT_EQ(profile(), "[TORVI]\r\nA=1\r\n[TORVI]\r\nINICIODIA=0\r\n");
}

TEST_F(ProfileTest, WriterKeepsTheFilesOwnLineEnds) {
  write_profile("[TORVI]\nINICIODIA=0\nDATARED=010199\n");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
  EXPECT_EQ(profile(), "[TORVI]\nINICIODIA=1\r\nDATARED=010199\n");
}

TEST_F(ProfileTest, WriterKeepsLongLinesWhole) {
  const std::string long_comment = "; " + std::string(300, 'c') + "\r\n";
  const std::string long_value = "FORMATO=" + std::string(200, '9') + "\r\n";
  write_profile("[TORVI]\r\n" + long_comment + "INICIODIA=0\r\n" + long_value);
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), 1);
  EXPECT_EQ(profile(), "[TORVI]\r\n" + long_comment + "INICIODIA=1\r\n" + long_value);
}

TEST_F(ProfileTest, WriterLeavesTheFileAloneWhenTheKeyIsNotInTheSection) {
  write_profile(kExample);
  EXPECT_EQ(write("TORVI", "DATARED", "010203"), 0);
  EXPECT_EQ(write("CONFIG", "INICIODIA", "0"), 0);  // in another section
  EXPECT_EQ(write("NOSUCH", "INICIODIA", "0"), 0);
  EXPECT_EQ(profile(), kExample);
  EXPECT_EQ(write("TORVI", "DATARED", "010203"), 0);
}

TEST_F(ProfileTest, WriterWithoutProfileGivesMinusFourAndCreatesNothing) {
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), -4);
  EXPECT_FALSE(dir.exists("TAMIRO.INI"));
  EXPECT_TRUE(stray_files().empty());
}

TEST_F(ProfileTest, WriterRefusesControlCharacters) {
  write_profile(kExample);
  for (std::string value : {std::string("1\r\nPATH=/etc"), std::string("1\n[CONFIG]"),
                            std::string("a\tb"), std::string("x\x7F"), std::string("\0", 1)}) {
    EXPECT_EQ(write("TORVI", "INICIODIA", value), kProfileValueRefused);
  }
  EXPECT_EQ(WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA\r\nX", "1", "TAMIRO.INI"),
            kProfileValueRefused);
  EXPECT_EQ(profile(), kExample);
  // Code page 850 letters are no control characters.
  EXPECT_EQ(write("TORVI", "INICIODIA", "vers\x84o"), 1);
}

TEST_F(ProfileTest, WriterRefusesAValueThatReadsAsASectionHeader) {
  write_profile(kExample);
  for (std::string value : {"[CONFIG]", "x[TORVI]y", "[]", "[a]"}) {
    EXPECT_EQ(write("TORVI", "INICIODIA", value), kProfileValueRefused) << value;
  }
  EXPECT_EQ(WRITEPRIVATEPROFILESTRING(run, "TORVI", "[X]INICIODIA", "1", "TAMIRO.INI"),
            kProfileValueRefused);
  EXPECT_EQ(profile(), kExample);
  // A bracket alone, or the two the other way round, makes no header.
  const std::pair<std::string, std::string> kept[] = {
      {"[", "["}, {"]", "]"}, {"a]b[c", "A]B[C"}, {"[abc", "[ABC"}};
  for (const auto& [value, read_back] : kept) {
    EXPECT_EQ(write("TORVI", "INICIODIA", value), 1) << value;
    EXPECT_EQ(read("TORVI", "INICIODIA"), std::make_pair(1, read_back)) << value;
  }
}

TEST_F(ProfileTest, WriterLeavesNoWorkFileBehind) {
  const bool root_work_file_existed = std::filesystem::exists("/ini.txt");
  write_profile(kExample);
  EXPECT_EQ(write("TORVI", "INICIODIA", "0"), 1);
  EXPECT_TRUE(stray_files().empty());
  if (!root_work_file_existed) {
    EXPECT_FALSE(std::filesystem::exists("/ini.txt"));
  }
}

TEST_F(ProfileTest, WriterFollowsASymlinkedProfileAndKeepsItsMode) {
  dir.write("real.ini", kExample);
  ::chmod((dir.path() / "real.ini").c_str(), 0640);
  std::filesystem::create_symlink("real.ini", dir.path() / "TAMIRO.INI");

  EXPECT_EQ(write("TORVI", "INICIODIA", "0"), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "TAMIRO.INI"));
  std::string expected(kExample);
  expected.replace(expected.find("INICIODIA=1"), 11, "INICIODIA=0");
  EXPECT_EQ(dir.read("real.ini"), expected);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(stray_files().empty());
}

TEST_F(ProfileTest, WriterThatCannotReplaceTheFileReportsItAndKeepsTheOldOne) {
  // The temporary name beside a profile of 250 characters is longer than a
  // file name may be, so the replacement fails even for root.
  const std::string name = std::string(246, 'p') + ".INI";
  dir.write(name, kExample);
  EXPECT_EQ(WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "0", name), kProfileWriteFailed);
  EXPECT_EQ(dir.read(name), kExample);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(ProfileTest, WriterInAReadOnlyDirectoryKeepsTheOldProfile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  write_profile(kExample);
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(write("TORVI", "INICIODIA", "0"), kProfileWriteFailed);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(profile(), kExample);
  EXPECT_TRUE(stray_files().empty());
}

// The run reads the profile once: later reads, under any spelling of its
// name and by every reader, are answered from that copy.
TEST_F(ProfileTest, EveryReadOfARunIsAnsweredFromOneReadOfTheFile) {
  write_profile(kExample);
  EXPECT_EQ(start_up("CONFIG", "NUMPORTA"), "1");
  dir.write("TAMIRO.INI", "[CONFIG]\r\nNUMPORTA=2\r\n[TORVI]\r\nINICIODIA=0\r\n");
  EXPECT_EQ(LEARQUIVOINI(run, "TamiRO.INI", "CONFIG", "PATH"), "C:\\PDV");
  EXPECT_EQ(read("torvi", "iniciodia"), (std::pair<int, std::string>{1, "1"}));
  std::string path;
  EXPECT_EQ(read_profile_value_keeping_case(run, "CONFIG", "PATH", "", path, "tamiro.ini"), 1);
  EXPECT_EQ(path, "C:\\PDV");
  EXPECT_EQ(run.profile_copies.size(), 1u);
}

// After a write every reader sees the new line, and answers as a run that
// reads the written file afresh would.
TEST_F(ProfileTest, AWriteIsSeenByEveryLaterRead) {
  write_profile(std::string(kExample) + "[CHEQUE]\r\nMOEDASING=Real\r\n");
  EXPECT_EQ(read("TORVI", "TOTSUPR"), (std::pair<int, std::string>{1, "00000000012345"}));
  ASSERT_EQ(write("TORVI", "TotSupr", "00000000099999"), 1);
  ASSERT_EQ(write("CHEQUE", "MOEDASING", "Dolar"), 1);
  EXPECT_EQ(read("TORVI", "TOTSUPR"), (std::pair<int, std::string>{1, "00000000099999"}));
  EXPECT_EQ(start_up("TORVI", "TOTSUPR"), "00000000099999");

  tamiro::Run fresh(pc);  // reads the written file afresh
  struct Key {
    const char* section;
    const char* key;
  } keys[] = {{"CONFIG", "NUMPORTA"}, {"CONFIG", "PATH"},   {"Config", "ModoEscrita"},
              {"TORVI", "INICIODIA"}, {"TORVI", "TOTSUPR"}, {"CHEQUE", "MOEDASING"},
              {"CHEQUE", "MOEDAPLU"}, {"FORMATO", "001"}};
  for (const Key& k : keys) {
    SCOPED_TRACE(std::string(k.section) + " " + k.key);
    EXPECT_EQ(start_up(k.section, k.key), LEARQUIVOINI(fresh, "TAMIRO.INI", k.section, k.key));
    std::string warm = "x";
    std::string cold = "x";
    EXPECT_EQ(GETPRIVATEPROFILESTRING(run, k.section, k.key, "d", warm, "TAMIRO.INI"),
              GETPRIVATEPROFILESTRING(fresh, k.section, k.key, "d", cold, "TAMIRO.INI"));
    EXPECT_EQ(warm, cold);
    std::string warm_case = "x";
    std::string cold_case = "x";
    read_profile_value_keeping_case(run, k.section, k.key, "d", warm_case, "TAMIRO.INI");
    read_profile_value_keeping_case(fresh, k.section, k.key, "d", cold_case, "TAMIRO.INI");
    EXPECT_EQ(warm_case, cold_case);
  }
  EXPECT_NE(profile().find("MOEDASING=Dolar\r\n"), std::string::npos);
}

// A write that is refused or cannot be put in place leaves the reads with
// what the file still holds.
TEST_F(ProfileTest, AFailedWriteLeavesTheReadsWithTheFile) {
  write_profile(kExample);
  EXPECT_EQ(write("TORVI", "INICIODIA", "0\r\n"), kProfileValueRefused);
  EXPECT_EQ(read("TORVI", "INICIODIA"), (std::pair<int, std::string>{1, "1"}));

  const std::string name = std::string(246, 'p') + ".INI";
  dir.write(name, kExample);
  std::string value;
  EXPECT_EQ(GETPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "", value, name), 1);
  EXPECT_EQ(WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "0", name), kProfileWriteFailed);
  EXPECT_EQ(GETPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "", value, name), 1);
  EXPECT_EQ(value, "1");
  EXPECT_EQ(dir.read(name), kExample);
}

TEST_F(ProfileTest, AProfileThatCannotBeOpenedStaysMissingForTheReaders) {
  remove_profile();
  EXPECT_EQ(start_up("CONFIG", "NUMPORTA"), "-4");
  std::string value = "untouched";
  EXPECT_EQ(GETPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "", value, "TAMIRO.INI"), -4);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(write("TORVI", "INICIODIA", "1"), -4);
  EXPECT_FALSE(dir.exists("TAMIRO.INI"));
}

// The copy is cut into lines exactly as a file opened in text mode reads
// them: CR LF as one line end, a lone CR kept, long lines in pieces.
TEST_F(ProfileTest, TheCopyIsReadInTheSameLinesAsTheFile) {
  const std::string contents[] = {
      "",
      "a\r\nb",
      "a\rb\r\n\r\n",
      "\r",
      "x\r\r\ny\n\nz\r",
      std::string(200, 'k') + "\r\n" + std::string(79, 'm') + "\r\n" + std::string(80, 'n') +
          "\r\n",
      std::string("nul\0byte\r\nnext", 15),
  };
  for (const std::string& content : contents) {
    for (std::size_t max_chars : {std::size_t{80}, std::size_t{3}}) {
      dir.write("lines.txt", content);
      auto file = pc.open_file("lines.txt", FileMode::kReadText);
      ASSERT_NE(file, nullptr);
      std::vector<std::string> from_file;
      for (std::string line; file->read_line(line, max_chars);) from_file.push_back(line);
      ProfileLines copy(content);
      std::vector<std::string> from_copy;
      for (std::string line; copy.next(line, max_chars);) from_copy.push_back(line);
      EXPECT_EQ(from_copy, from_file) << ::testing::PrintToString(content) << " by " << max_chars;
    }
  }
}

}  // namespace
}  // namespace tamiro
