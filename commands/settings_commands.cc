#include "commands/settings_commands.h"

namespace tamiro {

void command_16(Run&) {}
void command_18(Run&) {}
void command_57(Run&) {}
void command_58(Run&) {}
void command_59(Run&) {}
void HORARIOVERAOTORVI(Run&) {}

}  // namespace tamiro
