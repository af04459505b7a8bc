// Settings commands: fixed printer command, daylight-saving time, cheques,
// currency names.
//
// Handlers of the dispatcher (see front/dispatcher.h for the protocol they
// follow) for the commands 16, 18, 57, 58 and 59, and the daylight-saving
// query that command 18 and the status requests use:
//
//   - 16 leaves "30" and 80 blanks for the dispatcher.
//   - 18 asks the printer's configuration ("2E") and sends "080" when it
//     reports daylight-saving time, "081" otherwise (also when the query
//     failed).
//   - 57 prints a cheque ("36...", 244 characters at full width) at the
//     coordinates that [FORMATO] of TAMIRO.INI keeps under the three
//     characters at positions 3-5, with the currency names of [CHEQUE].
//     It writes "006000001" first, which stands when no layout is stored or
//     the cheque is not printed, and "006000000" once the printer accepts it.
//   - 58 and 59 store the currency names ([CHEQUE] MOEDASING, 19 characters
//     from position 3; MOEDAPLU, 22 characters); "006000000" when stored,
//     "006000001" when the profile did not take the value. They store only
//     while the run holds the printer's port; when it cannot be had (another
//     run held it past the wait, or it cannot be used at all) nothing is
//     stored and the status is the sender's "006016001".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_16(Run& run);
void command_18(Run& run);
void command_57(Run& run);
void command_58(Run& run);
void command_59(Run& run);

// 1 when the printer reports daylight-saving time ("2E" went out, its plain
// read did not time out, ACK is 6 and reply position 746 holds "V"), else 0.
// Writes nothing but the status the reader writes.
int HORARIOVERAOTORVI(Run& run);

// Number k (1-14) of a cheque's coordinates string: the two characters at
// 3(k-1). A number the string is too short for, or not written as two
// digits, still gives two digits: the digits it has, behind "0" ("7," gives
// "07", a missing number "00").
std::string cheque_coordinate(std::string_view coordinates, int k);

// The cheque text of command 57 for `command_text`, with the coordinates
// string and the currency names as the profile gave them (empty names
// print as "Real" and "Reais").
std::string build_cheque_text(std::string_view command_text, std::string_view coordinates,
                              std::string_view singular, std::string_view plural);

}  // namespace tamiro
