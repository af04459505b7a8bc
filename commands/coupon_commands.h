// Coupon commands: open a coupon, sell, cancel, discount, pay, close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_00(Run& run);
void command_09(Run& run);
void command_13(Run& run);
void command_14(Run& run);
void command_31(Run& run);
void command_32(Run& run);
void command_34(Run& run);
void command_40(Run& run);
void command_56(Run& run);
void command_72(Run& run);

}  // namespace tamiro
