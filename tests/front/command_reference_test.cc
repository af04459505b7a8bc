// docs/commands.md and its Portuguese translation docs/commands.pt-BR.md
// against the dispatcher's table: each has one section per command number
// 00-73, in order, and what its heading says of the number (no handler, not
// supported, not carried out) is what the table does with it. Its typical
// day runs on the emulator as written, and its sample reports are what the
// run writes; the translation gives the same example command texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "front/dispatcher.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

// The section headings "## NN · title", by number, in file order.
struct Heading {
  int number;
  std::string title;
};

std::vector<Heading> command_headings(const std::string& markdown) {
  static const std::regex kHeading(R"(^## ([0-9]{2}) \xC2\xB7 (.+)$)");
  std::vector<Heading> headings;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kHeading)) {
      headings.push_back({std::stoi(match[1].str()), match[2].str()});
    }
  }
  return headings;
}

std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(TAMIRO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One language's reference: its file and the words its tests look for.
struct Reference {
  const char* file;
  const char* no_handler;       // the heading of a number without a handler
  const char* not_supported;    // ... answered 006004001
  const char* not_carried_out;  // ... answered 006000001
  const char* summary;          // the summary table's heading
  const char* typical_day;      // the typical day's heading
  const char* sample;           // the words before a sample report
  const char* blanks;           // "<n blanks>" in a sample, as a regex
};

const Reference kEnglish{"docs/commands.md", "no handler",        "not supported",
                         "not carried out",  "## Summary",        "## A typical day",
                         "A sample",         "<([0-9]+) blanks?>"};
const Reference kPortuguese{"docs/commands.pt-BR.md",
                            "sem tratador",
                            "n\xC3\xA3o suportado",
                            "n\xC3\xA3o executado",
                            "## Resumo",
                            "## Um dia t\xC3\xADpico",
                            "Uma amostra",
                            "<([0-9]+) espa\xC3\xA7os?>"};
const Reference* const kReferences[] = {&kEnglish, &kPortuguese};

std::string read_reference(const Reference& reference = kEnglish) {
  return read_source_file(reference.file);
}

// The anchors of the reference's headings, as a Markdown viewer makes them:
// lower case, every character but letters (accented ones kept as their
// UTF-8 bytes), digits, blanks, "-" and "_" dropped, blanks turned into "-".
std::set<std::string> heading_anchors(const std::string& markdown) {
  std::set<std::string> anchors;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::size_t level = line.find_first_not_of('#');
    if (level == 0 || level == std::string::npos || line[level] != ' ') continue;
    std::string anchor;
    const std::string title = line.substr(level + 1);
    for (std::size_t i = 0; i < title.size(); ++i) {
      char c = title[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (title.compare(i, 2, "\xC2\xB7") == 0) {
        ++i;  // the middle dot of "## NN · title" is punctuation
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 static_cast<unsigned char>(c) >= 0x80) {
        anchor += c;
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.insert(anchor);
  }
  return anchors;
}

// The anchors that `text` links to with `prefix` ("#" inside the reference,
// "docs/commands.md#" from the README).
std::vector<std::string> linked_anchors(const std::string& text, const std::string& prefix) {
  std::vector<std::string> links;
  const std::string opening = "](" + prefix;
  for (std::size_t at = text.find(opening); at != std::string::npos;
       at = text.find(opening, at + 1)) {
    std::size_t start = at + opening.size();
    std::size_t end = text.find(')', start);
    if (end != std::string::npos) links.push_back(text.substr(start, end - start));
  }
  return links;
}

TEST(CommandReference, HasOneSectionPerCommandNumberInOrder) {
  for (const Reference* language : kReferences) {
    SCOPED_TRACE(language->file);
    const std::string reference = read_reference(*language);
    ASSERT_FALSE(reference.empty()) << language->file << " not found";
    const std::vector<Heading> headings = command_headings(reference);
    ASSERT_EQ(headings.size(), static_cast<std::size_t>(kLastCommand + 1));
    for (int number = 0; number <= kLastCommand; ++number) {
      EXPECT_EQ(headings[static_cast<std::size_t>(number)].number, number);
    }
  }
}

TEST(CommandReference, SaysWhatTheDispatchTableDoesWithEachNumber) {
  for (const Reference* language : kReferences) {
    for (const Heading& heading : command_headings(read_reference(*language))) {
      const CommandHandler handler = handler_for(heading.number);
      SCOPED_TRACE(std::string(language->file) + ": ## " + std::to_string(heading.number) + " " +
                   heading.title);
      EXPECT_EQ(heading.title == language->no_handler, handler == nullptr);
      EXPECT_EQ(heading.title == language->not_supported, handler == &answer_unsupported);
      EXPECT_EQ(heading.title == language->not_carried_out, handler == &answer_not_carried_out);
    }
  }
}

TEST(CommandReference, EveryLinkToItsSectionsLeadsToOne) {
  for (const Reference* language : kReferences) {
    SCOPED_TRACE(language->file);
    const std::string reference = read_reference(*language);
    const std::set<std::string> anchors = heading_anchors(reference);
    std::vector<std::string> links = linked_anchors(reference, "#");
    EXPECT_GE(links.size(), 50u);
    if (language == &kEnglish) {
      const std::vector<std::string> from_readme =
          linked_anchors(read_source_file("README.md"), "docs/commands.md#");
      EXPECT_FALSE(from_readme.empty()) << "the README's command table links to the reference";
      links.insert(links.end(), from_readme.begin(), from_readme.end());
    }
    for (const std::string& link : links) EXPECT_EQ(anchors.count(link), 1u) << "#" << link;
  }
}

// The example command texts (the indented lines that begin with a command
// number), in file order.
std::vector<std::string> examples(const std::string& markdown) {
  static const std::regex kExample(R"(^    ([0-9]{2}\|(?:.*\|)?))");
  std::vector<std::string> found;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kExample)) found.push_back(match[1].str());
  }
  return found;
}

// The translation gives every example of the English reference, byte for
// byte and in the same order (the words after them may differ).
TEST(CommandReference, TheTranslationHasTheSameExamples) {
  const std::vector<std::string> english = examples(read_reference(kEnglish));
  ASSERT_GE(english.size(), 40u);
  EXPECT_EQ(examples(read_reference(kPortuguese)), english);
}

// One row of the sub-command table of command 35: its numbers, the first
// printer text it names ("" for none) and the status it names ("" when the
// status is the reply's).
struct SubCommandRow {
  std::vector<int> numbers;
  std::string first_text;
  std::string status;
};

std::vector<SubCommandRow> sub_command_rows(const std::string& markdown) {
  const std::size_t section = markdown.find("\n## 35 ");
  const std::size_t end = markdown.find("\n## ", section + 1);
  std::istringstream lines(markdown.substr(section, end - section));
  static const std::regex kRow(R"(^\| ([0-9, ]+) \| ([^|]*) \|.*\| ([^|]*) \|$)");
  static const std::regex kQuoted("\"([^\"]*)\"");
  static const std::regex kStatus("`([0-9]{9})`");
  std::vector<SubCommandRow> rows;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kRow)) continue;
    SubCommandRow row;
    std::istringstream numbers(match[1].str());
    for (std::string n; std::getline(numbers, n, ',');) row.numbers.push_back(std::stoi(n));
    const std::string texts = match[2].str();
    std::smatch quoted;
    if (std::regex_search(texts, quoted, kQuoted)) row.first_text = quoted[1].str();
    const std::string status = match[3].str();
    std::smatch fixed;
    if (std::regex_search(status, fixed, kStatus)) row.status = fixed[1].str();
    rows.push_back(row);
  }
  return rows;
}

using CommandReferenceRunTest = testing::RunFixture;

// Every sub-command the table lists sends the printer text it names first,
// or nothing and the status it names, against a printer that answers every
// text without an error and without data.
TEST_F(CommandReferenceRunTest, SubCommandsOf35SendWhatTheTableSays) {
  for (const Reference* language : kReferences) {
    SCOPED_TRACE(language->file);
    const std::vector<SubCommandRow> rows = sub_command_rows(read_reference(*language));
    ASSERT_GE(rows.size(), 25u);
    for (const SubCommandRow& row : rows) {
      for (int number : row.numbers) {
        SCOPED_TRACE("35|" + std::to_string(number) + "|");
        write_profile();
        const std::size_t before = printer.texts().size();
        dispatch("35|" + std::to_string(number) + "|");
        const std::vector<std::string> all = printer.texts();
        const std::vector<std::string> texts(all.begin() + static_cast<std::ptrdiff_t>(before),
                                             all.end());
        if (row.first_text.empty()) {
          EXPECT_TRUE(texts.empty());
        } else {
          ASSERT_FALSE(texts.empty());
          EXPECT_EQ(texts.front(), row.first_text);
        }
        if (!row.status.empty()) {
          EXPECT_EQ(status(), row.status);
        }
      }
    }
  }
}

// The summary table's rows: the command numbers a row links to and the
// first printer text it names, without a trailing "...".
std::vector<std::pair<int, std::string>> summary_first_texts(const std::string& markdown,
                                                             const Reference& language) {
  const std::size_t table = markdown.find(std::string("\n") + language.summary);
  const std::size_t end = markdown.find("\n### ", table);
  std::istringstream lines(markdown.substr(table, end - table));
  static const std::regex kRow(R"(^\| ((?:\[[0-9]{2}\]\([^)]*\)[-, ]*)+)\| [^|]* \| ([^|]*) \|)");
  static const std::regex kNumber(R"(\[([0-9]{2})\])");
  static const std::regex kQuoted("\"([^\"]*?)(?:\\.\\.\\.)?\"");
  std::vector<std::pair<int, std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::smatch row;
    if (!std::regex_search(line, row, kRow)) continue;
    const std::string texts = row[2].str();
    std::smatch quoted;
    if (!std::regex_search(texts, quoted, kQuoted)) continue;
    const std::string numbers = row[1].str();
    for (std::sregex_iterator n(numbers.begin(), numbers.end(), kNumber), last; n != last; ++n) {
      rows.emplace_back(std::stoi((*n)[1].str()), quoted[1].str());
    }
  }
  return rows;
}

// The first example command text of section `number`: an indented line that
// begins with the number, up to its last "|".
std::string section_example(const std::string& markdown, int number) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", number);
  const std::size_t section = markdown.find(std::string("\n## ") + digits + " ");
  const std::size_t end = markdown.find("\n## ", section + 1);
  const std::size_t example = markdown.find(std::string("\n    ") + digits + "|", section);
  if (section == std::string::npos || example == std::string::npos || example > end) return "";
  const std::string line =
      markdown.substr(example + 5, markdown.find('\n', example + 1) - example - 5);
  return line.substr(0, line.rfind('|') + 1);
}

// Each command's example sends first the printer text that the summary
// table names, against a printer that answers every text without an error.
TEST_F(CommandReferenceRunTest, EachExampleSendsTheFirstTextTheSummaryNames) {
  for (const Reference* language : kReferences) {
    SCOPED_TRACE(language->file);
    const std::string reference = read_reference(*language);
    const auto rows = summary_first_texts(reference, *language);
    ASSERT_GE(rows.size(), 25u);
    for (const auto& [number, first_text] : rows) {
      const std::string example = section_example(reference, number);
      SCOPED_TRACE(example);
      ASSERT_FALSE(example.empty()) << "no example for " << number;
      // A cheque needs its layout in the profile.
      write_profile(std::string(testing::kStandardProfile) +
                    "[FORMATO]\r\n001=01,02,03,04,05,06,07,08,09,10,11,12,13,14\r\n");
      const std::size_t before = printer.texts().size();
      dispatch(example);
      const std::vector<std::string> texts = printer.texts();
      ASSERT_GT(texts.size(), before);
      EXPECT_EQ(texts[before].substr(0, first_text.size()), first_text);
    }
  }
}

// The part of the reference from the line that begins with `heading` to
// the next section.
std::string section_of(const std::string& markdown, const std::string& heading) {
  const std::size_t start = markdown.find("\n" + heading);
  if (start == std::string::npos) return {};
  const std::size_t end = markdown.find("\n## ", start + 1);
  return markdown.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The command texts of the typical day's table, in order: the first
// `...` of each row's second cell, with "\|" read as "|".
std::vector<std::string> typical_day(const std::string& markdown, const Reference& language) {
  std::istringstream lines(section_of(markdown, language.typical_day));
  static const std::regex kRow(R"(^\| [^|]+ \| `((?:[^`\\]|\\.)*)` \|.*$)");
  std::vector<std::string> texts;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kRow)) continue;
    texts.push_back(std::regex_replace(match[1].str(), std::regex(R"(\\\|)"), "|"));
  }
  return texts;
}

// The sample report of a section: its indented block after "A sample",
// each line without its four blanks of indent, "<n blanks>" or "<1 blank>"
// made that many blanks, and CR LF after every line.
std::string sample_report(const std::string& markdown, const std::string& heading,
                          const Reference& language) {
  const std::string section = section_of(markdown, heading);
  std::istringstream lines(section.substr(std::min(section.find(language.sample), section.size())));
  const std::regex kBlanks(language.blanks);
  std::string report;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    const bool indented = line.starts_with("    ") || (inside && line.empty());
    if (!indented) {
      if (inside) break;
      continue;
    }
    inside = true;
    std::string text = line.size() > 4 ? line.substr(4) : std::string();
    std::smatch blanks;
    while (std::regex_search(text, blanks, kBlanks)) {
      text.replace(static_cast<std::size_t>(blanks.position(0)),
                   static_cast<std::size_t>(blanks.length(0)),
                   std::string(static_cast<std::size_t>(std::stoi(blanks[1].str())), ' '));
    }
    report += text + "\r\n";
  }
  // The empty line that ends the block is not the report's.
  while (report.ends_with("\r\n\r\n")) report.resize(report.size() - 2);
  return report;
}

// The report with its lines that carry the printer's dates and times
// ("CRO=" and "Z=" lines) left out.
std::string without_dates(const std::string& report) {
  std::istringstream lines(report);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("CRO=") || line.starts_with("Z=")) continue;
    kept += line + "\n";
  }
  return kept;
}

class CommandReferenceDayTest : public testing::EmulatorFixture,
                                public ::testing::WithParamInterface<const Reference*> {};

// The typical day runs on the emulator as the reference says, every step
// carried out, and the 69 and 08 reports it makes are the reference's
// samples byte for byte (08 but for the printer's dates and times).
TEST_P(CommandReferenceDayTest, TheTypicalDayRunsAndItsReportsAreTheSamples) {
  const Reference& language = *GetParam();
  const std::string reference = read_reference(language);
  const std::vector<std::string> day = typical_day(reference, language);
  ASSERT_GE(day.size(), 12u);
  std::string x_reading;
  std::string fiscal_memory;
  for (const std::string& text : day) {
    EXPECT_EQ(run_command(text), "006000000") << text;
    if (text == "69|") x_reading = dir.read("Retorno.txt");
    if (text == "08|X|") fiscal_memory = dir.read("Retorno.txt");
  }
  const std::string x_sample = sample_report(reference, "## 69 ", language);
  ASSERT_FALSE(x_sample.empty());
  EXPECT_EQ(x_reading, x_sample);
  const std::string memory_sample = sample_report(reference, "## 08 ", language);
  ASSERT_FALSE(memory_sample.empty());
  EXPECT_TRUE(fiscal_memory.ends_with("-\r\n")) << fiscal_memory;
  EXPECT_EQ(without_dates(fiscal_memory), without_dates(memory_sample));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, CommandReferenceDayTest,
                         ::testing::Values(&kEnglish, &kPortuguese),
                         [](const ::testing::TestParamInfo<const Reference*>& info) {
                           return std::string(info.param == &kEnglish ? "English" : "Portuguese");
                         });

}  // namespace
}  // namespace tamiro
