#include <gtest/gtest.h>

#include "printer/protocol.h"

namespace tamiro {
namespace {

// The frame layout's worked example: "130" with the id 1234.
TEST(FrameSum, MatchesTheWorkedExample) {
  EXPECT_EQ(protocol::build_frame("1234", "130"),
            std::string("\x02" "1234130\x03\x01\x63", 11));
}

}  // namespace
}  // namespace tamiro
