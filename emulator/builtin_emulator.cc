#include "emulator/builtin_emulator.h"

namespace tamiro::emulator {

std::unique_ptr<SerialDevice> make_builtin_printer() { return nullptr; }

}  // namespace tamiro::emulator
