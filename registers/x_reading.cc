#include "registers/x_reading.h"

namespace tamiro {

void command_69(Run&) {}

}  // namespace tamiro
