#include "front/startup.h"

namespace tamiro {

int MAIN(Run&, std::span<const std::string_view>) { return 0; }

}  // namespace tamiro
