/*
 * Checks start-up from the arguments to the exit status. MAIN answers any argument with a console
 * text alone; without arguments it takes path, port and port mode from the profile, starts the day
 * if the flag asks for it, then carries out the command file found under that path. The last cases
 * call choose_machine directly, which picks the serial devices or the emulator from the same
 * profile. The run, directory, printer and console come from the fixture and live through a whole
 * test, so loops compare only what their own round added. A profile has to be in place before the
 * call that reads it.
 */
#include "front/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "front/exchange_files.h"
#include "front/profile.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

// The 16-character text the printer gets at the start of the day: the code 121 padded with 13
// blanks.
const std::string kStartOfDay = "121" + std::string(13, ' ');

// Wraps a command as the command file holds it: ESC, the byte FB, the text, and a closing ESC.
std::string framed(std::string_view text) {
  return std::string("\x1b\xfb") + std::string(text) + "\x1b";
}

// INICIODIA stands directly below [TORVI], where the start-up reader takes it for a lead line and
// never finds it; the day flag is therefore read another way.
std::string profile_with(std::string_view path, std::string_view inicio_dia = "1") {
  return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=" + std::string(path) +
         "\r\nModoEscrita=1\r\n[TORVI]\r\nINICIODIA=" + std::string(inicio_dia) + "\r\n";
}

class StartupTest : public testing::RunFixture {
 protected:
  // The default empty vector becomes an empty span, which is a start without arguments.
  int main_with(std::vector<std::string_view> arguments = {}) {
    return MAIN(run, std::span<const std::string_view>(arguments));
  }
  // CARQCOMANDO is a character buffer, so the name ends at its first NUL.
  std::string carqcomando() const { return std::string(run.CARQCOMANDO.data()); }
};

// More than one argument is reported as too many before the first is looked at, so "/v" twice
// prints no version. An empty argument still counts as one and is invalid.
TEST_F(StartupTest, ArgumentsOnlyPrintAndReadNothing) {
  const std::string too_many = std::string("Excesso de par\x83") + "metros\n";
  const std::string invalid = std::string("Par\x83") + "metro inv\xA0" + "lido\n";
  const std::string version =
      std::string("\nTamiro.exe para impressoras torvi - vers\x84") + "o 1.03\n";
  struct Case {
    std::vector<std::string_view> arguments;
    std::string console;
  } cases[] = {
      {{"/v"}, version}, {{"/V"}, version}, {{"/version"}, invalid}, {{"-v"}, invalid},
      {{"v"}, invalid},  {{""}, invalid},   {{"/v", "x"}, too_many}, {{"/v", "/v", "/v"}, too_many},
  };
  // A profile and command file that would make the printer work.
  write_profile(profile_with("DEFAULT", "0"));
  dir.write("TamiRO.cmd", framed("06|"));
  for (const Case& c : cases) {
    std::size_t before = pc.console_output().size();
    EXPECT_EQ(main_with(c.arguments), 0);
    EXPECT_EQ(pc.console_output().substr(before), c.console);
  }
  // The flag 0 and command 06 would both have sent texts, so an empty printer shows that neither
  // file was acted on.
  EXPECT_TRUE(printer.bytes().empty());
  EXPECT_FALSE(dir.exists("Status.txt"));
  EXPECT_EQ(run.path(), "");
  EXPECT_EQ(carqcomando(), "");
}

// The reader reports failure as text, and start-up uses that text like a value: a missing PATH
// gives "-3", which becomes the directory "-3\", and a missing NUMPORTA becomes port -3. Without a
// profile the text is "-4" throughout.
TEST_F(StartupTest, MissingKeysAndProfileBecomeTheirResultTexts) {
  write_profile("[CONFIG]\r\n[TORVI]\r\nINICIODIA=1\r\n");
  EXPECT_EQ(main_with(), 0);
  EXPECT_EQ(run.path(), "-3\\");
  EXPECT_EQ(run.IPORTA, -3);
  EXPECT_EQ(run.IMODOESCRITA, -2);  // [Config] is not [CONFIG] to the start-up reader

  remove_profile();
  EXPECT_EQ(main_with(), 0);
  EXPECT_EQ(run.path(), "-4\\");
  EXPECT_EQ(run.IPORTA, -4);
  EXPECT_EQ(run.IMODOESCRITA, -4);
}

TEST_F(StartupTest, AConfigSectionOfItsOwnHidesModoEscrita) {
  // [Config] is not [CONFIG] to the start-up reader, and the line after a
  // section header is a lead line, never searched for a key.
  write_profile("[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=0\r\n");
  main_with();
  EXPECT_EQ(run.IMODOESCRITA, -2);
}

// Numbers are read leniently: leading blanks are skipped, text after the digits is ignored, and no
// digits give 0. "1 ; COM2" is first cut to "1 " at the semicolon and then read as 1. A mode of 7
// is kept as it is.
TEST_F(StartupTest, ReadsThePortAndThePortMode) {
  struct Case {
    const char* numporta;
    const char* modo;
    int iporta;
    int modo_value;
  } cases[] = {
      {"2", "0", 2, 0},
      {"x", "1", 0, 1},
      {" 3", "7", 3, 7},
      {"1 ; COM2", "x", 1, 0},
  };
  // The profile is replaced through write_profile because a run answers later reads from its first
  // copy; a plain dir.write would go unnoticed after the first round.
  for (const Case& c : cases) {
    // ModoEscrita is asked for under [Config]; the start-up reader finds it
    // in the body of [CONFIG].
    write_profile(std::string("[CONFIG]\r\nNUMPORTA=") + c.numporta +
                  "\r\nPATH=DEFAULT\r\nModoEscrita=" + c.modo + "\r\n[TORVI]\r\nINICIODIA=1\r\n");
    main_with();
    EXPECT_EQ(run.IPORTA, c.iporta) << c.numporta;
    EXPECT_EQ(run.IMODOESCRITA, c.modo_value) << c.modo;
  }
}

TEST_F(StartupTest, RunsTheCommandFileInTheCurrentDirectory) {
  write_profile(profile_with("DEFAULT"));
  dir.write("TamiRO.cmd", framed("01|"));
  EXPECT_EQ(main_with(), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_TRUE(printer.bytes().empty());
}

TEST_F(StartupTest, ADosPathNamesARelativeDirectoryOnThisHost) {
  write_profile(profile_with("c:\\pdv"));
  std::filesystem::create_directories(dir.path() / "C:" / "PDV");
  dir.write("C:/PDV/TamiRO.cmd", framed("07|"));
  EXPECT_EQ(main_with(), 1);
  EXPECT_EQ(dir.read("C:/PDV/Status.txt"), "006000001");
}

TEST_F(StartupTest, AnUpperCasedPathStillFindsALowerCaseDirectory) {
  std::filesystem::path pdv = dir.path() / "srv" / "pdv";
  std::filesystem::create_directories(pdv);
  dir.write("srv/pdv/tamiro.cmd", framed("73|"));
  write_profile(profile_with(pdv.string()));
  EXPECT_EQ(main_with(), 1);
  EXPECT_EQ(dir.read("srv/pdv/Status.txt"), "006000001");
  EXPECT_FALSE(dir.exists("Status.txt"));
}

// Only a flag of exactly "1" counts as started; "1 " and "1111111" do not. The start of day must
// go out before the command's own text.
TEST_F(StartupTest, StartsTheDayUnlessTheProfileSaysItIsStarted) {
  struct Case {
    const char* name;
    std::string profile;
    bool starts_day;
  } cases[] = {
      {"started", profile_with("DEFAULT", "1"), false},
      {"closed", profile_with("DEFAULT", "0"), true},
      {"blank after the flag", profile_with("DEFAULT", "1 "), true},
      {"longer value", profile_with("DEFAULT", "1111111"), true},
      {"key missing", "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[TORVI]\r\nTOTSUPR=0\r\n", true},
  };
  for (const Case& c : cases) {
    write_profile(c.profile);
    // Two replies cover the longest round: one for the start of day and one for command 06.
    printer.answer("00").answer("00");
    std::size_t before = printer.texts().size();
    dir.write("TamiRO.cmd", framed("06|"));
    run.estado = 0;
    EXPECT_EQ(main_with(), 1) << c.name;
    std::vector<std::string> sent = printer.texts();
    // The printer's list keeps growing over the rounds, so the texts of earlier ones are dropped.
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
    std::vector<std::string> expected;
    if (c.starts_day) expected.push_back(kStartOfDay);
    expected.push_back("241" + std::string(13, ' '));
    EXPECT_EQ(sent, expected) << c.name;
  }
}

TEST_F(StartupTest, WithoutProfileTheDayIsStartedToo) {
  // No profile: the port is -4, which no link can open, and CPATH is "-4\",
  // where the start of day's status cannot be written: the console says so.
  EXPECT_EQ(main_with(), 0);
  EXPECT_NE(pc.console_output().find(kStatusNotCreatedMessage), std::string::npos)
      << pc.console_output();
  EXPECT_TRUE(printer.bytes().empty());
}

// Six digits come back as the first four, "1234". A missing profile gives an empty flag, not "-4",
// and so still differs from "1".
TEST_F(StartupTest, TheStartOfDayFlagIsHeldInFourCharacters) {
  write_profile(profile_with("DEFAULT", "123456"));
  EXPECT_EQ(read_day_started_flag(run), "1234");
  write_profile(profile_with("DEFAULT", "1"));
  EXPECT_EQ(read_day_started_flag(run), "1");
  remove_profile();
  EXPECT_EQ(read_day_started_flag(run), "");
}

// --- Choosing the machine --------------------------------------------------

TEST_F(StartupTest, ChoosesTheDevicesOfPortas) {
  write_profile(
      "[CONFIG]\r\nNUMPORTA=1\r\n[PORTAS]\r\nCOM1=/dev/ttyUSB0\r\nCOM2=Emulador\r\n"
      "COM4=/tmp/Pty\r\n");
  // The port counts from 0, so NUMPORTA=1 selects COM2, here the emulator. COM3 has no entry and
  // keeps its default, and /tmp/Pty keeps its case.
  MachineChoice choice = choose_machine(run);
  EXPECT_EQ(choice.port, 1);
  EXPECT_TRUE(choice.emulator);
  EXPECT_EQ(choice.devices, (std::array<std::string, 4>{"/dev/ttyUSB0", "Emulador",
                                                        default_com_devices()[2], "/tmp/Pty"}));
}

TEST_F(StartupTest, DevicesOfPortasAreReadWholeUpToThePathLength) {
  const std::string by_id =
      "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_" +
      std::string(60, 'D') + "-if00-port0";
  // The 8 left off are the slash, the five characters of "COM2=" and CR LF, so the full line is
  // exactly kLongestProfileValue characters.
  const std::string longest = "/" + std::string(kLongestProfileValue - 8, 'x');
  write_profile("[CONFIG]\r\nNUMPORTA=0\r\n[PORTAS]\r\nCOM1=" + by_id + "\r\nCOM2=" + longest +
                "\r\n");
  MachineChoice choice = choose_machine(run);
  EXPECT_EQ(choice.devices[0], by_id);
  EXPECT_EQ(choice.devices[1], longest);
  // The profile's own keys keep their reader and its 80-character pieces.
  write_profile("[CONFIG]\r\nNUMPORTA=0\r\nPATH=" + std::string(100, 'P') + "\r\n");
  // "PATH=" uses 5 of the 80 characters in the first piece, which leaves 75 for the value.
  EXPECT_EQ(LEARQUIVOINI(run, "TAMIRO.INI", "CONFIG", "PATH"), std::string(75, 'P'));
}

// Ports -1 and 9 lie outside the four devices and must give false without being used as an index.
TEST_F(StartupTest, OnlyTheRunsOwnPortDecidesOnTheEmulator) {
  const std::string portas = "[PORTAS]\r\nCOM2=EMULADOR\r\n";
  for (const char* numporta : {"0", "2", "3", "-1", "9"}) {
    write_profile(std::string("[CONFIG]\r\nNUMPORTA=") + numporta + "\r\n" + portas);
    EXPECT_FALSE(choose_machine(run).emulator) << numporta;
  }
  write_profile("[CONFIG]\r\nNUMPORTA=1\r\n[PORTAS]\r\nCOM2=EMULADOR ; built in\r\n");
  EXPECT_FALSE(choose_machine(run).emulator);  // a blank before the comment is kept
}

TEST_F(StartupTest, WithoutProfileTheDefaultDevicesAreUsed) {
  MachineChoice choice = choose_machine(run);
  EXPECT_EQ(choice.port, -4);
  EXPECT_FALSE(choice.emulator);
  EXPECT_EQ(choice.devices, default_com_devices());
}

}  // namespace
}  // namespace tamiro
