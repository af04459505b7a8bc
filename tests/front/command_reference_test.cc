// docs/commands.md against the dispatcher's table: the reference has one
// section per command number 00-73, in order, and what its heading says of
// the number (no handler, not supported, not carried out) is what the table
// does with it.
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

std::string read_reference() { return read_source_file("docs/commands.md"); }

// The anchors of the reference's headings, as a Markdown viewer makes them:
// lower case, every character but letters, digits, blanks, "-" and "_"
// dropped, blanks turned into "-".
std::set<std::string> heading_anchors(const std::string& markdown) {
  std::set<std::string> anchors;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::size_t level = line.find_first_not_of('#');
    if (level == 0 || level == std::string::npos || line[level] != ' ') continue;
    std::string anchor;
    for (char c : line.substr(level + 1)) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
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
  const std::string reference = read_reference();
  ASSERT_FALSE(reference.empty()) << "docs/commands.md not found";
  const std::vector<Heading> headings = command_headings(reference);
  ASSERT_EQ(headings.size(), static_cast<std::size_t>(kLastCommand + 1));
  for (int number = 0; number <= kLastCommand; ++number) {
    EXPECT_EQ(headings[static_cast<std::size_t>(number)].number, number);
  }
}

TEST(CommandReference, SaysWhatTheDispatchTableDoesWithEachNumber) {
  for (const Heading& heading : command_headings(read_reference())) {
    const CommandHandler handler = handler_for(heading.number);
    SCOPED_TRACE("## " + std::to_string(heading.number) + " " + heading.title);
    EXPECT_EQ(heading.title == "no handler", handler == nullptr);
    EXPECT_EQ(heading.title == "not supported", handler == &answer_unsupported);
    EXPECT_EQ(heading.title == "not carried out", handler == &answer_not_carried_out);
  }
}

TEST(CommandReference, EveryLinkToItsSectionsLeadsToOne) {
  const std::string reference = read_reference();
  const std::set<std::string> anchors = heading_anchors(reference);
  std::vector<std::string> links = linked_anchors(reference, "#");
  const std::vector<std::string> from_readme =
      linked_anchors(read_source_file("README.md"), "docs/commands.md#");
  EXPECT_FALSE(from_readme.empty()) << "the README's command table links to the reference";
  links.insert(links.end(), from_readme.begin(), from_readme.end());
  for (const std::string& link : links) EXPECT_EQ(anchors.count(link), 1u) << "#" << link;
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
  const std::vector<SubCommandRow> rows = sub_command_rows(read_reference());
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

// The summary table's rows: the command numbers a row links to and the
// first printer text it names, without a trailing "...".
std::vector<std::pair<int, std::string>> summary_first_texts(const std::string& markdown) {
  const std::size_t table = markdown.find("\n## Summary");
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
  const std::string reference = read_reference();
  const auto rows = summary_first_texts(reference);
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

}  // namespace
}  // namespace tamiro
