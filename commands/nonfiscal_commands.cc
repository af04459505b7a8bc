#include "commands/nonfiscal_commands.h"

namespace tamiro {

void command_06(Run&) {}
void command_20(Run&) {}
void command_21(Run&) {}
void command_22(Run&) {}
void command_23(Run&) {}
void command_25(Run&) {}
void command_66(Run&) {}
void command_67(Run&) {}

}  // namespace tamiro
