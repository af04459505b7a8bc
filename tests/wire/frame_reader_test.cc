// Frames cut from the line's bytes one at a time, under both readers' rules.
#include "wire/frame_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/protocol.h"

namespace tamiro {
namespace {

using protocol::FrameReader;

// One-byte strings, so that they join with +. Inside a literal such as "\x021234" the hex escape
// would take in the digits that follow it.
const std::string kStx(1, '\x02');
const std::string kEtx(1, '\x03');

// What a reader made of a run of bytes: one line per event.
std::vector<std::string> read_all(const std::string& bytes, FrameReader::Rules rules) {
  FrameReader reader(rules);
  std::vector<std::string> events;
  for (char c : bytes) {
    switch (reader.take(static_cast<std::uint8_t>(c))) {
      case FrameReader::Event::kNone:
        break;
      case FrameReader::Event::kOverlong:
        events.push_back("overlong " + std::to_string(reader.frame().bytes.size()));
        break;
      case FrameReader::Event::kFrame: {
        // This refers to the reader's own frame, which a later frame overwrites, so it is turned
        // into text at once.
        const protocol::ReadFrame& f = reader.frame();
        events.push_back("id=" + f.id + " text=" + f.text + (f.sum_ok ? " ok" : " bad sum") +
                         " size=" + std::to_string(f.bytes.size()));
        break;
      }
    }
  }
  return events;
}

// Flips the lowest bit of the second check byte: length, id and text stay as they were and only
// the sum fails. `frame` must not be empty.
std::string bad_sum(std::string frame) {
  frame.back() = static_cast<char>(frame.back() ^ 1);
  return frame;
}

// The defaults: an STX inside a frame is an ordinary byte, and an ETX among the id bytes ends the
// frame.
constexpr FrameReader::Rules kEmulator{};
// The reverse of both defaults; max_frame is not named and so keeps kMaxFrame.
constexpr FrameReader::Rules kScripted{.restart_on_stx = true, .etx_ends_id = false};

struct Case {
  const char* name;
  std::string bytes;
  FrameReader::Rules rules;
  std::vector<std::string> events;
};

TEST(FrameReader, CutsFramesByTheRules) {
  // Ten bytes in all: STX, four id bytes, two of text, ETX and two check bytes, hence size=10
  // below.
  const std::string frame = protocol::build_frame("1234", "25");
  const std::string big_text(protocol::kMaxCommandText, 'A');  // 256 bytes in all
  const std::string longest = protocol::build_frame("1234", big_text);
  // The extra A, where ETX would have fitted, brings the bytes held to kMaxFrame - 2, at which
  // point the reader gives up.
  const std::string too_long = kStx + "1234" + big_text + "A";
  const std::string etx_in_id = kStx + "12" + kEtx + "4" + "25" + kEtx;
  // The NUL is made by count because a literal converted to a string would end at it. The check
  // bytes read 0x0078 while the bytes add up to 0x0106, so the sum is bad.
  const std::string etx_in_id_frame = etx_in_id + std::string(1, '\0') + "x";
  const Case cases[] = {
      {"a whole frame", frame, kEmulator, {"id=1234 text=25 ok size=10"}},
      {"noise before STX is dropped",
       "\x15zz" + kEtx + frame,
       kEmulator,
       {"id=1234 text=25 ok size=10"}},
      {"two frames in a row",
       frame + frame,
       kScripted,
       {"id=1234 text=25 ok size=10", "id=1234 text=25 ok size=10"}},
      {"a wrong sum", bad_sum(frame), kEmulator, {"id=1234 text=25 bad sum size=10"}},
      {"the largest frame",
       longest,
       kEmulator,
       {"id=1234 text=" + big_text + " ok size=" + std::to_string(protocol::kMaxFrame)}},
      {"an over-long frame, then the next",
       too_long + frame,
       kEmulator,
       {"overlong " + std::to_string(protocol::kMaxFrame - 2), "id=1234 text=25 ok size=10"}},
      {"STX inside a frame is text",
       kStx + "12" + frame,
       kEmulator,
       {"id=12" + kStx + "1 text=23425 bad sum size=13"}},
      {"STX inside a frame begins it afresh",
       kStx + "12" + frame,
       kScripted,
       {"id=1234 text=25 ok size=10"}},
      {"STX among the check bytes is a check byte",
       kStx + "1234" + kEtx + kStx + "x" + frame,
       kScripted,
       {"id=1234 text= bad sum size=8", "id=1234 text=25 ok size=10"}},
      {"ETX among the id bytes ends a short frame",
       kStx + "12" + kEtx + "xy",
       kEmulator,
       {"id=12 text= bad sum size=6"}},
      {"ETX among the id bytes is an id byte",
       etx_in_id_frame,
       kScripted,
       {"id=12" + kEtx + "4 text=25 bad sum size=" + std::to_string(etx_in_id_frame.size())}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.bytes, c.rules), c.events) << c.name;
  }
}

TEST(FrameReader, ResetForgetsAFrameBegun) {
  const std::string frame = protocol::build_frame("0007", "1E");
  FrameReader reader;
  for (char c : frame.substr(0, 5)) reader.take(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(reader.inside_frame());
  reader.reset();
  EXPECT_FALSE(reader.inside_frame());
  FrameReader::Event last = FrameReader::Event::kNone;
  // Were the old frame still open, the default rules would take "zz" and the new STX as its text
  // and the last byte would still give kFrame, so the text and sum checks below are what prove the
  // reset.
  for (char c : "zz" + frame) last = reader.take(static_cast<std::uint8_t>(c));
  ASSERT_EQ(last, FrameReader::Event::kFrame);
  EXPECT_EQ(reader.frame().id, "0007");
  EXPECT_EQ(reader.frame().text, "1E");
  EXPECT_TRUE(reader.frame().sum_ok);
}

}  // namespace
}  // namespace tamiro
