#include "front/trace.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>

#include "front/command_file.h"
#include "front/profile.h"
#include "front/run.h"
#include "front/version.h"
#include "platform/host/cp850.h"
#include "platform/host/host_console.h"
#include "registers/day_cycle.h"
#include "util/text.h"
#include "wire/hex.h"

namespace tamiro {
namespace {

constexpr std::string_view kSide = "tamiro";
constexpr std::string_view kProfile = "TAMIRO.INI";

// Control bytes as \xNN (a line end in a text must not end the line), a
// zero byte as \0.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) {
      out += "\\0";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      hex::append(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

// A text of the application (code page 850) as the trace shows it, in UTF-8.
std::string readable(std::string_view text) { return cp850_to_utf8(escaped(text)); }

// A text of the host (its paths, its reasons) as the trace shows it.
std::string host_readable(std::string_view text) { return escaped(host_text_to_utf8(text)); }

// A positive decimal number of bytes, or 0.
std::uint64_t byte_count(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return 0;
  for (char c : text) {
    // The bound keeps value * 10 + 9 within 64 bits, so a number that is too long gives 0 instead
    // of wrapping. Any other character, even a blank or a sign, also gives 0: "10 MB" is not read
    // as 10.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Microseconds as seconds with one decimal ("40.0 s").
std::string seconds_text(std::uint64_t us) {
  // Adding half a tenth rounds to the nearest tenth: 39,960,000 us gives 400 tenths, shown as
  // "40.0 s".
  const std::uint64_t tenths = (us + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Microseconds as milliseconds with three decimals: "2.016".
std::string milliseconds_text(std::uint64_t us) {
  const std::string thousandths = std::to_string(us % 1000);
  return std::to_string(us / 1000) + "." + std::string(3 - thousandths.size(), '0') + thousandths;
}

}  // namespace

void attach_trace(Run& run, Trace* trace) {
  run.trace = trace;
  run.link.observer = trace;
  run.exchange.observer = trace;
}

// Fills in only the file and the limit; the devices, process id and directory keep their defaults
// here. LOGMAX is taken from the profile even when the environment names the file.
TraceSettings read_trace_settings(Run& run, std::string_view from_environment) {
  TraceSettings settings;
  if (!from_environment.empty()) {
    settings.file.assign(from_environment);
  } else {
    read_profile_value_keeping_case(run, "CONFIG", "LOG", "", settings.file, kProfile);
  }
  if (settings.file.empty()) return settings;
  std::string limit;
  read_profile_value_keeping_case(run, "CONFIG", "LOGMAX", "", limit, kProfile);
  const std::uint64_t bytes = byte_count(limit);
  if (bytes > 0) settings.max_bytes = bytes;
  return settings;
}

std::unique_ptr<Trace> Trace::open(Platform& machine, TraceSettings settings,
                                   std::string& problem) {
  problem.clear();
  if (settings.file.empty()) return nullptr;
  const HostFiles names(settings.root);
  const std::filesystem::path path = names.resolve(settings.file);
  std::error_code ec;
  const bool empty =
      !std::filesystem::exists(path, ec) ||
      (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0);
  std::unique_ptr<LogFile> file = machine.open_log_file(path, problem);
  if (!file) return nullptr;
  std::unique_ptr<Trace> trace(new Trace(machine, std::move(settings), std::move(file)));
  trace->first_of_file_ = empty;
  return trace;
}

Trace::Trace(Platform& machine, TraceSettings settings, std::unique_ptr<LogFile> file)
    : machine_(machine),
      settings_(std::move(settings)),
      names_(settings_.root),
      file_(std::move(file)) {
  // The machine's time of day (so that a frame's id, its seconds and
  // hundredths, matches the time its line gives), on the host's date.
  const TimeOfDay t = machine_.time_of_day();
  anchor_us_ = machine_.monotonic_us();
  const auto wall = std::chrono::system_clock::now();
  const trace_line::LocalMs today = trace_line::local_ms(wall, trace_line::local_offset_ms(wall));
  constexpr trace_line::LocalMs kMsPerDay = 86'400'000;
  anchor_local_ = today - today % kMsPerDay + ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 +
                  t.hundredths * 10LL;
}

Trace::~Trace() {
  if (!file_) return;
  std::filesystem::path rotated = file_->path();
  rotated += ".1";
  file_->rotate(settings_.max_bytes, rotated);
}

trace_line::LocalMs Trace::now() const {
  const std::uint64_t us = machine_.monotonic_us();
  return anchor_local_ + static_cast<trace_line::LocalMs>((us - anchor_us_) / 1000);
}

void Trace::write(const std::string& line) {
  if (!file_) return;
  // The line and its end in one write, at once: other tills' lines never
  // come between, and a run that is killed (a printer that never answers)
  // leaves every line written so far.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole += line;
  whole += '\n';
  if (file_->append(whole)) return;
  file_.reset();
}

void Trace::note(std::string_view kind, std::string_view text) {
  write(trace_line::event(now(), kSide, kind, readable(text)));
}

std::string Trace::host_name(std::string_view name) const {
  std::filesystem::path path = names_.resolve(name);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return host_path_to_utf8(ec ? path : absolute.lexically_normal());
}

void Trace::file_note(std::string_view kind, std::string_view name, std::string_view text,
                      std::string_view host_text) {
  write(trace_line::event(now(), kSide, kind,
                          escaped(host_name(name)) + readable(text) + host_readable(host_text)));
}

void Trace::start_of_run(const Run& run) {
  // The directory, the device and PATH are names the host opens: shown as
  // the host has them (PATH resolved as its files are).
  std::string text = "tamiro " + std::string(TAMIRO_VERSION) + " pid " +
                     std::to_string(settings_.process_id) + " dir " +
                     host_readable(settings_.directory);
  const int port = run.IPORTA;
  if (port >= 0 && port < static_cast<int>(settings_.devices.size())) {
    text += " port COM" + std::to_string(port + 1) + " (NUMPORTA " + std::to_string(port) +
            ") device " + host_readable(settings_.devices[static_cast<std::size_t>(port)]);
  } else {
    text += " port none (NUMPORTA " + std::to_string(port) + " is not 0-3)";
  }
  text += run.IMODOESCRITA == 0 ? " mode BIOS" : " mode UART";
  text += " (ModoEscrita " + std::to_string(run.IMODOESCRITA) + ")";
  text += " PATH " + (run.path().empty() ? std::string("(working directory)")
                                         : escaped(host_name(run.path())));
  write(trace_line::event(now(), kSide, "start", text));
  // What the lab needs to run the command again from the same files.
  file_content("commandfile", c_text(run.CARQCOMANDO), kCommandFileBytes);
  file_content("profilefile", kProfile, kProfileFileBytes);
  if (first_of_file_) file_content("reductionfile", kReductionFile, kReductionFileBytes);
  first_of_file_ = false;
}

void Trace::content_note(std::string_view kind, std::string_view name, std::string_view bytes,
                         std::uint64_t size) {
  write(trace_line::event(now(), kSide, kind,
                          trace_line::content(escaped(host_name(name)), bytes, size)));
}

void Trace::no_content_note(std::string_view kind, std::string_view name) {
  write(trace_line::event(now(), kSide, kind, trace_line::no_content(escaped(host_name(name)))));
}

void Trace::file_content(std::string_view kind, std::string_view name, std::size_t most) {
  // Only a regular file is read: the trace never waits on a FIFO or a
  // device planted under a name the run may not even open.
  const std::filesystem::path path = names_.resolve(name);
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
  std::ifstream in;
  if (regular && !ec) in.open(path, std::ios::binary);
  if (!in) {
    no_content_note(kind, name);
    return;
  }
  std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, most)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  content_note(kind, name, bytes, std::max<std::uintmax_t>(size, bytes.size()));
}

void Trace::command(std::string_view text) {
  // The number as the dispatcher takes it: two characters, and a third
  // unless it is "|".
  std::string number(text.substr(0, 2));
  if (text.size() > 2 && text[2] != '|') number += text[2];
  command_number_ = text_to_int16(number);
  write(trace_line::event(now(), kSide, "command", readable(text)));
}

void Trace::status_source(std::string why) { status_source_ = std::move(why); }

std::string Trace::take_status_source() {
  if (!status_source_.empty()) return std::exchange(status_source_, {});
  if (command_number_ < 0) return "the run's own status";
  std::string number = std::to_string(command_number_);
  if (number.size() < 2) number.insert(0, "0");
  std::string source = "command " + number + "'s own status";
  if (!plain_refusal_.empty()) {
    source += " (its last reply, read plain, holds only the error number " + plain_refusal_ +
              ": the printer refused it)";
  }
  return source;
}

void Trace::end_of_run(const Run& run, int exit_status) {
  if (!dropped_at_opening_.empty()) {
    const trace_line::LocalMs at = now();
    write(trace_line::frame(at, kSide, "dropped", at, at, take_dropped_at_opening(),
                            "when the port was opened"));
  }
  std::string text = std::to_string(exit_status);
  if (exit_status == 0) {
    text += ": nothing carried out: the command file " +
            escaped(host_name(c_text(run.CARQCOMANDO))) +
            " could not be opened: " + host_readable(run.platform.last_error());
  }
  write(trace_line::event(now(), kSide, "exit", text));
}

void Trace::begin_frame() {
  in_frame_ = true;
  bytes_.clear();
  own_reply_at_ = 0;
  late_replies_.clear();
  frame_begin_us_ = machine_.monotonic_us();
}

void Trace::frame_line(std::string_view kind, std::string_view outcome) {
  const trace_line::LocalMs begin =
      anchor_local_ + static_cast<trace_line::LocalMs>((frame_begin_us_ - anchor_us_) / 1000);
  const trace_line::LocalMs end = now();
  write(trace_line::frame(end, kSide, kind, begin, end, bytes_,
                          late_replies_ + std::string(outcome)));
  in_frame_ = false;
  bytes_.clear();
  own_reply_at_ = 0;
  late_replies_.clear();
}

// "sent; gaps 2.003-2.061 ms": the pacing the sender kept, so that a line
// whose bytes come closer than 2 ms can be told from a sender that sent
// them so.
void Trace::frame_sent(std::uint64_t least_gap_us, std::uint64_t most_gap_us) {
  if (least_gap_us == 0) {
    frame_line("send", "sent");
    return;
  }
  frame_line("send", "sent; gaps " + milliseconds_text(least_gap_us) + "-" +
                         milliseconds_text(most_gap_us) + " ms");
}

void Trace::frame_not_ready(std::size_t frame_length, int not_ready_polls) {
  status_source_ = "the frame not sent whole: the printer kept CTS down";
  plain_refusal_.clear();
  frame_line("send", "not sent whole: the printer kept CTS down (" +
                         std::to_string(not_ready_polls) + " polls); " +
                         std::to_string(bytes_.size()) + " of " + std::to_string(frame_length) +
                         " bytes went out");
}

void Trace::frame_not_sent(std::string_view why) {
  status_source_ = "the frame not sent: " + readable(why);
  plain_refusal_.clear();
  in_frame_ = false;
  bytes_.clear();
  write(trace_line::event(now(), kSide, "send", "nothing sent: " + readable(why)));
}

void Trace::reply_read(bool nak, bool over_long, bool checked, std::string_view error_digits,
                       std::string_view status) {
  // A reply of its header and error digits alone, other than 00: the
  // printer's refusal, which a plain read does not count.
  const std::string_view own = std::string_view(bytes_).substr(own_reply_at_);
  const std::size_t stx = own.find(static_cast<char>(0x02));
  const std::size_t etx = stx == std::string_view::npos ? stx : own.find('\x03', stx);
  const bool digits_only = etx != std::string_view::npos && etx - stx == 9;
  plain_refusal_.clear();
  if (!nak && !checked && digits_only && own.substr(stx + 7, 2) != "00") {
    plain_refusal_ = trace_line::printable(own.substr(stx + 7, 2));
  }
  if (nak) {
    status_source_ = "a NAK";
  } else if (over_long) {
    status_source_ = "an over-long reply";
  } else if (stx == std::string_view::npos) {
    status_source_ = "an ETX before any reply";
  } else if (checked) {
    status_source_ = "the printer's error " + trace_line::printable(error_digits);
  } else {
    status_source_ = "a plain read (its error digits not counted)";
  }

  std::string outcome;
  if (nak) {
    outcome =
        "NAK: the printer refused the frame, or it was a noise byte 0x15 (then a later line names "
        "the frame's late reply)";
  } else if (over_long) {
    outcome = "over-long reply: cut, not carried out";
  } else if (checked) {
    outcome = "error " + trace_line::printable(error_digits);
  } else {
    outcome = "plain read";
  }
  outcome += "; status " + trace_line::printable(status);
  // The reader uses a reply whatever its sum: the trace tells a damaged
  // line from a command the printer refused.
  if (!nak) outcome += "; " + trace_line::reply_sum(std::string_view(bytes_).substr(own_reply_at_));
  frame_line("reply", outcome);
}

void Trace::dropped_at_port_opening(std::string_view bytes) {
  dropped_at_opening_.append(
      bytes.substr(0, kMaxFrameBytes - std::min(kMaxFrameBytes, dropped_at_opening_.size())));
}

std::string Trace::take_dropped_at_opening() { return std::exchange(dropped_at_opening_, {}); }

void Trace::dropped_before_frame(std::string_view bytes, std::string_view about,
                                 std::size_t at_opening) {
  const trace_line::LocalMs at = now();
  std::string where = "before the frame";
  if (at_opening > 0) {
    where += " (" + std::to_string(at_opening) + " of them when the port was opened)";
  }
  write(trace_line::frame(at, kSide, "dropped", at, at, bytes,
                          where + ": " + trace_line::printable(about)));
}

void Trace::late_reply_dropped(std::string_view about) {
  // The check bytes after it are taken next, still before the frame's own.
  late_replies_ += "after " + trace_line::printable(about) + ", dropped: ";
  own_reply_at_ = bytes_.size();
}

void Trace::reply_given_up(std::uint64_t waited_us, bool endless) {
  status_source_ = endless ? "a line that kept sending without an ETX (taken as a time-out)"
                           : "a time-out: no whole reply";
  plain_refusal_.clear();
  if (endless) {
    frame_line("reply", "no ETX: the line kept sending; read ended as a time-out");
  } else {
    frame_line("reply",
               "time-out: no whole reply after " + seconds_text(waited_us) + " of silence");
  }
}

}  // namespace tamiro
