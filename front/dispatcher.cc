#include "front/dispatcher.h"

namespace tamiro {

CommandHandler handler_for(int) { return nullptr; }
void FORMATATXTORVI(Run&) {}

}  // namespace tamiro
