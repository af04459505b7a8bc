#include "front/trace.h"

#include <chrono>
#include <utility>

#include "front/profile.h"
#include "front/run.h"
#include "front/version.h"
#include "platform/host/cp850.h"
#include "platform/host/host_console.h"
#include "util/text.h"
#include "wire/hex.h"

namespace tamiro {
namespace {

constexpr std::string_view kSide = "tamiro";
constexpr std::string_view kProfile = "TAMIRO.INI";

// Control bytes as \xNN (a line end in a text must not end the line).
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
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
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Microseconds as seconds with one decimal ("40.0 s").
std::string seconds_text(std::uint64_t us) {
  const std::uint64_t tenths = (us + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// Microseconds as milliseconds with three decimals: "2.016".
std::string milliseconds_text(std::uint64_t us) {
  const std::string thousandths = std::to_string(us % 1000);
  return std::to_string(us / 1000) + "." + std::string(3 - thousandths.size(), '0') + thousandths;
}

}  // namespace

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
  std::unique_ptr<HostLogFile> file = HostLogFile::open(names.resolve(settings.file), problem);
  if (!file) return nullptr;
  return std::unique_ptr<Trace>(new Trace(machine, std::move(settings), std::move(file)));
}

Trace::Trace(Platform& machine, TraceSettings settings, std::unique_ptr<HostLogFile> file)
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
}

void Trace::command(std::string_view text) {
  write(trace_line::event(now(), kSide, "command", readable(text)));
}

void Trace::end_of_run(const Run& run, int exit_status) {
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
  frame_begin_us_ = machine_.monotonic_us();
}

void Trace::frame_line(std::string_view kind, std::string_view outcome) {
  const trace_line::LocalMs begin =
      anchor_local_ + static_cast<trace_line::LocalMs>((frame_begin_us_ - anchor_us_) / 1000);
  const trace_line::LocalMs end = now();
  write(trace_line::frame(end, kSide, kind, begin, end, bytes_, outcome));
  in_frame_ = false;
  bytes_.clear();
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
  frame_line("send", "not sent whole: the printer kept CTS down (" +
                         std::to_string(not_ready_polls) + " polls); " +
                         std::to_string(bytes_.size()) + " of " + std::to_string(frame_length) +
                         " bytes went out");
}

void Trace::frame_not_sent(std::string_view why) {
  in_frame_ = false;
  bytes_.clear();
  write(trace_line::event(now(), kSide, "send", "nothing sent: " + readable(why)));
}

void Trace::reply_read(bool nak, bool over_long, bool checked, std::string_view error_digits,
                       std::string_view status) {
  std::string outcome;
  if (nak) {
    outcome = "NAK: the printer refused the frame";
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
  if (!nak) outcome += "; " + trace_line::reply_sum(bytes_);
  frame_line("reply", outcome);
}

void Trace::reply_given_up(std::uint64_t waited_us, bool endless) {
  if (endless) {
    frame_line("reply", "no ETX: the line kept sending; read ended as a time-out");
  } else {
    frame_line("reply",
               "time-out: no whole reply after " + seconds_text(waited_us) + " of silence");
  }
}

}  // namespace tamiro
