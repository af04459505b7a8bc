// docs/commands.md against the dispatcher's table: the reference has one
// section per command number 00-73, in order, and what its heading says of
// the number (no handler, not supported, not carried out) is what the table
// does with it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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

std::string read_reference() {
  std::ifstream in(std::string(TAMIRO_SOURCE_DIR) + "/docs/commands.md", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

}  // namespace
}  // namespace tamiro
