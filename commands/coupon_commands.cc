#include "commands/coupon_commands.h"

namespace tamiro {

void command_00(Run&) {}
void command_09(Run&) {}
void command_13(Run&) {}
void command_14(Run&) {}
void command_31(Run&) {}
void command_32(Run&) {}
void command_34(Run&) {}
void command_40(Run&) {}
void command_56(Run&) {}
void command_72(Run&) {}

}  // namespace tamiro
