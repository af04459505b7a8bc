// The frames this till sent last, kept so that a reply to one of them is
// never taken for the reply to another.
//
// A printer's reply carries six bytes of the frame it answers after its
// STX: the frame's four id digits and the first two characters of its text.
// On a line without CTS (a pseudo-terminal, a cable without the wire) the
// reply to a frame that a killed run sent, or that this run gave up on, can
// still be on its way when the next frame goes out; read for that frame, it
// would pass for its answer, and the real answer would wait on the line for
// the frame after, and so on while the commands come close together.
//
// Before each frame goes out its header is noted here, newest first, and
// marked answered once a reply carrying it has been read; the last
// kSentFramesKept headers are written at each of these steps to the state
// file of the run's serial line (Platform::open_port_state), so that the
// next run on that line knows the frame that was in flight when this one
// ended, however it ended. The file is the program's own bookkeeping, so it
// is not kept in the working directory, which holds only the files the
// point-of-sale application and its profile know of: the host keeps it in
// the user's state folder, named after the line's device
// (platform/host/host_port_state.h); the simulated PC in its root. It is
// opened once per run and rewritten in place, one small write per step and
// no sync: only the process ending, not a power cut, has to be survived. A
// file that cannot be opened, read or written (or a machine with no place
// for it) only costs the next run that knowledge; it never changes an
// exchange.
//
// After the headers the file keeps one more note, the outcome of a start
// of day, a Z reduction or a supply that a run was waiting for: noted
// before its frame goes out and cleared once its outcome is known.
//
// is_reply_to_earlier_frame() tells the reply reader that a reply's header
// is that of another frame noted here whose reply has not been read, and
// not that of the frame being answered now: the printer answers a frame
// once, so only such a frame can have a reply still coming. A header that
// matches no such frame is the current frame's reply, whatever its bytes,
// as it always was (a printer whose header is always the same, say, is
// read as before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printer/printer_exchange.h"

namespace tamiro {

// Said on the console (code page 850) when no place keeps the line's file,
// before the reason.
inline constexpr std::string_view kGuardOffMessage =
    "Aviso: sem arquivo de estado da linha serial; respostas atrasadas n\xC6o ser\xC6o "
    "reconhecidas: ";

// The reply header's length: four id digits and two text characters.
inline constexpr std::size_t kReplyHeaderLength = 6;

// Notes the frame about to go out (STX, id, text, ETX, sum): its id and the
// first characters of its text. A frame without STX and four id digits is
// not noted.
void note_frame_sent(PrinterExchange& exchange, const std::uint8_t* frame, std::size_t length);

// True when `header` (the reply's bytes after STX, at least
// kReplyHeaderLength of them) is that of an earlier frame noted here and
// not answered yet (or answered by a NAK, which may have been noise), and
// not that of the frame sent last. That earlier frame then counts as
// answered.
bool is_reply_to_earlier_frame(PrinterExchange& exchange, std::string_view header);

// The reply to the frame sent last has been read; `by_nak`: it was a NAK.
void note_frame_answered(PrinterExchange& exchange, bool by_nak = false);

// The frame noted before the one sent last, while its reply may still come
// (not answered, or answered by a NAK); nullptr otherwise. Its reply, or
// what is left of it, can only come before the reply to the frame sent
// last.
const SentFrameHeader* frame_before_awaiting(const PrinterExchange& exchange);

// The frame frame_before_awaiting() gives has had its reply, or its reply's
// end: it counts as answered.
void note_frame_before_answered(PrinterExchange& exchange);

// The earlier frame (not the one sent last) whose header `bytes` hold, the
// frame's four id digits and its text's first characters, wherever they
// stand (the reply's STX may have gone before them); nullptr when none.
const SentFrameHeader* earlier_frame_named_in(const PrinterExchange& exchange,
                                              std::string_view bytes);

// The outcome of an exchange of the day's state, kept in the same file
// after the headers until a run has settled it (registers/day_cycle.h), so
// that a run killed at any moment leaves it to the next. Noting one
// replaces the one before. False when it could not be kept for the next
// run (no file, a failed write, a value longer than kPendingValueMax), or
// when an outcome that weighs more is pending: a Z's, then a start of
// day's, then a supply's (a kind replaces its own).
bool note_pending_outcome(PrinterExchange& exchange, const PendingOutcome& pending);
// The outcome left pending by this run or an earlier one on the line.
const PendingOutcome& pending_outcome(PrinterExchange& exchange);
// Clears the pending outcome when it is of `kind`.
void clear_pending_outcome(PrinterExchange& exchange, PendingOutcome::Kind kind);

}  // namespace tamiro
