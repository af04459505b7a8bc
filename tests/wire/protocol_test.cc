// The frame's id as the sender takes it from the time of day.
#include "wire/protocol.h"

#include <gtest/gtest.h>

namespace tamiro {
namespace {

TEST(FrameId, SecondsAndHundredthsTwoDigitsEach) {
  EXPECT_EQ(protocol::frame_id(12, 34), "1234");
  EXPECT_EQ(protocol::frame_id(0, 0), "0000");
  EXPECT_EQ(protocol::frame_id(5, 7), "0507");
  EXPECT_EQ(protocol::frame_id(59, 99), "5999");
  EXPECT_EQ(protocol::frame_id(160, 105), "6005") << "a larger value keeps its last two digits";
  EXPECT_EQ(protocol::build_frame(protocol::frame_id(0, 0), ""), std::string("\x02"
                                                                             "0000\x03\x00\xC5",
                                                                             8))
      << "the empty text's frame";
}

}  // namespace
}  // namespace tamiro
