// docs/commands.md against the dispatcher's table: the reference has one
// section per command number 00-73, in order, and what its heading says of
// the number (no handler, not supported, not carried out) is what the table
// does with it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front/dispatcher.h"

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

}  // namespace
}  // namespace tamiro
