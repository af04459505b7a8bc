// FiscalState as key/value text pairs, the form the store keeps it in.
//
// Every field has a stable key ("day.open", "document.item.003.value",
// ...). Decoding starts from a printer fresh from the factory and takes
// what the rows say; rows it does not know are ignored, and values out of
// range (a tax slot, a payment method, a count of items) and fixed-width
// texts of another width (the dates, the version digits) are dropped, so a
// damaged database cannot make the printer index past its tables.
#pragma once

#include <map>
#include <string>

#include "emulator/fiscal_state.h"

namespace tamiro::emulator {

using StateRows = std::map<std::string, std::string>;

StateRows encode_state(const FiscalState& state);
FiscalState decode_state(const StateRows& rows);

}  // namespace tamiro::emulator
