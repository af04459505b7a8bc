#include "commands/information_commands.h"

namespace tamiro {

void command_19(Run&) {}
void command_29(Run&) {}
void command_35(Run&) {}

}  // namespace tamiro
