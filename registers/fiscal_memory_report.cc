#include "registers/fiscal_memory_report.h"

namespace tamiro {

void command_08(Run&) {}

}  // namespace tamiro
