// torvi-emu replay: a till's runs reproduced in the lab from its trace.
//
// Without --run it serves a pseudo-terminal (as "serve" does) that answers
// each frame from the trace (emulator/replay_script.h says how: matched by
// text, the header echoing the new frame, resynchronised after a frame not
// as recorded, each reply after the printer's recorded wait). A
// pseudo-terminal has no CTS: a frame the till's printer held back is said
// and answered with silence.
//
// With --device PATH it serves an existing serial line instead, through
// the device server (device_server.h), with the same answers, waits and
// resynchronisation. A line with modem lines holds a frame the printer held
// back again: this end's RTS (the other end's CTS) drops after the bytes of
// it that went out then, for the time recorded and a little more; on a
// line without them it is said once, and such a frame is answered with
// silence, as on the pseudo-terminal.
//
// With --run TAMIRO it repeats the runs itself: a scratch folder is made
// from the trace (DadRedu.txx as the trace's first run found it; for each
// run its profile, with every [PORTAS] port made EMULADOR and [CONFIG] PATH
// the folder, and its command file), and TAMIRO is started once per run
// with the built-in printer answering that run's exchanges
// (emulator/builtin_replay.h: CTS held down again where the printer held
// it, each reply after its recorded wait on the virtual clock). After each
// run its Status.txt and Retorno.txt are compared with the recorded ones;
// the first difference ends the replay, or it says "reproduced: N runs
// equal". The replayed runs' own trace gives their reply times, compared
// with the recorded ones.
//
// The trace is read line by line, at most kMaxTraceBytes (a longer one, a
// FIFO or a device is refused); SIGINT and SIGTERM (stop_fd) end the
// reading, the serving and a run under way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "emulator/replay_script.h"
#include "emulator/tool/emu_cli.h"
#include "emulator/tool/pty_server.h"
#include "emulator/web/web_view.h"

namespace tamiro::emulator {

// torvi-emu replay TRACE [--link PATH | --device PATH] [--on-mismatch answer|refuse]
// [--no-pacing] [--quiet] [--speed F] [--web ADDR:PORT]
// [--run TAMIRO [--scratch DIR] [--keep]]: the exit status (0 served until
// stopped, or every run reproduced; 1 the trace, the pseudo-terminal or a
// run failed, or a run differed; 2 wrong usage).
// `start_view` starts the live view on ADDR:PORT for a printer's store
// (nullptr after a message when it cannot).
using ViewStarter =
    std::function<std::unique_ptr<WebView>(const std::string& address, const PrinterOptions&)>;
int replay_command(const Arguments& arguments, std::ostream& out, std::ostream& err, int stop_fd,
                   const ViewStarter& start_view);

// The holds a line with CTS gives for the replay (ServeOptions::next_hold):
// a frame the printer held back, held for its recorded time and
// kHoldMarginNs more.
std::function<std::optional<CtsHold>()> holds_of(Replay& replay);

// The till's profile as the lab runs it (every [PORTAS] port EMULADOR,
// [CONFIG] PATH=DEFAULT) and a run's exchanges as the built-in printer's
// script.
std::string lab_profile(std::string_view ini);
std::string run_script(const std::vector<RecordedExchange>& exchanges);

}  // namespace tamiro::emulator
