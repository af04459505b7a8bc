/*
 * Passes file, console and port calls to the wrapped machine and tells the run's trace what came
 * of them. A file opened for writing comes back inside a TracedFile, which counts and partly keeps
 * what is written and reports once, at close or destruction. Failures of the wrapper's own calls
 * are copied into last_error_ before anything is traced, because tracing may use the same machine.
 * The helpers at the top decide by a file's last name component whether its content is kept, so a
 * directory before the name makes no difference.
 */
#include "front/traced_platform.h"

#include <vector>

#include "platform/pc/pc_hardware.h"

namespace tamiro {
namespace {

// The last component of a DOS or host name.
std::string_view base_name(std::string_view name) {
  // Both separators count, so "C:\TILL/Status.txt" gives "Status.txt"; a name with neither is
  // returned whole.
  const std::size_t slash = name.find_last_of("\\/");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The file's content belongs in the trace: the status is what the
// application reads first. (The program always names it so.)
bool shows_content(std::string_view name) { return base_name(name) == "Status.txt"; }

// Retorno.txt's content goes to the trace as a content line of its own
// ("returnfile"), for the lab to compare a run's answer with.
bool keeps_content(std::string_view name) { return base_name(name) == "Retorno.txt"; }

// kReadWrite counts as writing even if nothing is written later, so such a file is wrapped and
// reported too, with 0 bytes.
bool writes(FileMode mode) {
  return mode == FileMode::kWrite || mode == FileMode::kAppend || mode == FileMode::kReadWrite;
}

// Lines of a text without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line end adds no empty line, but
  // an empty line in the middle is kept: "a\r\n\r\nb\r\n" gives "a", "" and "b". replace_file()
  // relies on that to pair lines by index.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = next;
  }
  return lines;
}

// A file opened for writing: counts what goes into it and tells the trace
// when it is closed (or dropped without a close).
class TracedFile final : public File {
 public:
  TracedFile(std::unique_ptr<File> file, Trace& trace, std::string name, Platform& machine,
             std::string source)
      : file_(std::move(file)),
        trace_(trace),
        name_(std::move(name)),
        machine_(machine),
        source_(std::move(source)) {}
  ~TracedFile() override {
    // A file dropped without close() is reported as closed, so its line speaks of a failure only
    // if an earlier write failed.
    if (!reported_) report(true);
  }

  int read_byte() override { return file_->read_byte(); }
  bool read_line(std::string& line, std::size_t max_chars) override {
    return file_->read_line(line, max_chars);
  }
  bool write(std::string_view bytes) override {
    // Counts the bytes offered, before the outcome is known: after a failed write the size is what
    // the program meant to write, and failed_ adds the "not written whole" mark.
    size_ += bytes.size();
    // Keeps the start of the content up to the cap: with 60 bytes held and 10 offered, 4 are
    // appended. The size test also keeps the subtraction from wrapping below zero.
    if (shows_content(name_) && content_.size() < kShownBytes) {
      content_.append(bytes.substr(0, kShownBytes - content_.size()));
    }
    if (keeps_content(name_) && content_.size() < Trace::kReturnFileBytes) {
      content_.append(bytes.substr(0, Trace::kReturnFileBytes - content_.size()));
    }
    const bool ok = file_->write(bytes);
    if (!ok) failed_ = true;
    return ok;
  }
  long tell() override { return file_->tell(); }
  bool seek(long offset) override { return file_->seek(offset); }
  bool flush() override { return file_->flush(); }
  bool close() override {
    const bool ok = file_->close();
    if (!ok) failed_ = true;
    // reported_ keeps this to one trace line when close() is called again or the destructor
    // follows.
    if (!reported_) report(ok);
    return ok;
  }

 private:
  static constexpr std::size_t kShownBytes = 64;

  void report(bool closed) {
    reported_ = true;
    std::string text = " " + std::to_string(size_) + " bytes";
    if (shows_content(name_)) text += " \"" + content_ + "\"";
    if (!source_.empty()) text += " from " + source_;
    std::string reason;
    if (failed_ || !closed) {
      text += " not written whole: ";
      reason = machine_.last_error();
    }
    trace_.file_note("file", name_, text, reason);
    // Passes the full size beside the capped content, so a reader of the trace can tell when the
    // content was cut.
    if (keeps_content(name_)) trace_.content_note("returnfile", name_, content_, size_);
  }

  std::unique_ptr<File> file_;
  Trace& trace_;
  std::string name_;
  Platform& machine_;
  std::uint64_t size_ = 0;
  std::string content_;
  std::string source_;  // why a status is written (Status.txt only)
  bool failed_ = false;
  bool reported_ = false;
};

}  // namespace

bool TracingPlatform::note_failure(bool ok) {
  // A success leaves the earlier reason in place; last_error() tells of the last failure, not of
  // the last call.
  if (!ok) last_error_ = target().last_error();
  return ok;
}

std::string TracingPlatform::content_of(std::string_view name) {
  std::string content;
  // Opened on the wrapped machine, not through this class, so the trace's own reading is not
  // traced and leaves last_error_ alone.
  std::unique_ptr<File> file = target().open_file(name, FileMode::kReadBinary);
  if (!file) return content;
  for (int c = file->read_byte(); c >= 0; c = file->read_byte()) {
    content.push_back(static_cast<char>(c));
  }
  file->close();
  return content;
}

void TracingPlatform::port_out(std::uint16_t address, std::uint8_t value) {
  std::string dropped;
  // Must run before the value reaches the port, since the clear empties the FIFO. The address is
  // matched against the BIOS table, where a base of 0 means no port: a base of 0x3F8 has its FIFO
  // control register at 0x3FA. Other writes go straight through.
  if ((value & uart::UART_FCR_CLEAR_RCVR) != 0) {
    for (int n = 0; n < 4; ++n) {
      const std::uint16_t base = target().bios_port_table(n);
      if (base == 0 || address != base + uart::UART_FCR) continue;
      // What the clear would drop, read out first: the same bytes leave.
      constexpr std::size_t kMostRead = 16 * 1024;
      // The data-ready bit says a byte is waiting, and reading the receive register takes it out
      // of the FIFO. kMostRead ends the loop on a line that never stops sending.
      while (dropped.size() < kMostRead &&
             (target().port_in(static_cast<std::uint16_t>(base + uart::UART_LSR)) &
              uart::UART_LSR_DR) != 0) {
        dropped.push_back(
            static_cast<char>(target().port_in(static_cast<std::uint16_t>(base + uart::UART_RX))));
      }
    }
  }
  target().port_out(address, value);
  if (!dropped.empty()) trace_.dropped_at_port_opening(dropped);
}

bool TracingPlatform::serial_port_usable(int port, std::string& problem) {
  return note_failure(target().serial_port_usable(port, problem));
}

// The trace gets non-empty lines only, without their line ends; the console gets the text
// untouched.
void TracingPlatform::console_print(std::string_view text) {
  target().console_print(text);
  // One trace line for each line of the text.
  for (std::string_view line : lines_of(text)) {
    if (!line.empty()) trace_.note("console", line);
  }
}

void TracingPlatform::console_wait_key() {
  // Noted before the wait, so that a run stuck here already shows it in the trace.
  trace_.note("console", "(waiting for a key)");
  target().console_wait_key();
}

std::unique_ptr<File> TracingPlatform::open_file(std::string_view name, FileMode mode) {
  std::unique_ptr<File> file = target().open_file(name, mode);
  // A status's source belongs to this write, made or not.
  const std::string source =
      writes(mode) && shows_content(name) ? trace_.take_status_source() : std::string();
  if (!file) {
    last_error_ = target().last_error();
    if (writes(mode)) trace_.file_note("file", name, " not created: ", last_error_);
    return file;
  }
  // Files opened for reading are handed back unwrapped and leave no trace line.
  if (!writes(mode)) return file;
  return std::make_unique<TracedFile>(std::move(file), trace_, std::string(name), target(), source);
}

bool TracingPlatform::remove_file(std::string_view name) {
  const bool removed = note_failure(target().remove_file(name));
  // Removing any other file, or failing to remove this one, adds no line; the failure's reason is
  // still kept for last_error().
  if (removed && keeps_content(name)) trace_.no_content_note("returnfile", name);
  return removed;
}

bool TracingPlatform::rename_file(std::string_view from, std::string_view to) {
  // note_failure() has saved the reason before host_name() and file_note() run, so the line and
  // last_error() agree.
  if (!note_failure(target().rename_file(from, to))) {
    trace_.file_note("file", to, " not renamed from ", trace_.host_name(from) + ": " + last_error_);
    return false;
  }
  trace_.file_note("file", to,
                   " " + std::to_string(content_of(to).size()) + " bytes (renamed from ",
                   trace_.host_name(from) + ")");
  return true;
}

bool TracingPlatform::replace_file(std::string_view name, std::string_view content) {
  // Read before the replacement, when the old text still exists. old_lines points into this
  // string, so it must live to the end of the function.
  const std::string before = content_of(name);
  if (!note_failure(target().replace_file(name, content))) {
    trace_.file_note("profile", name, " not replaced: ", last_error_);
    return false;
  }
  // The profile writer replaces lines in place: name each changed line
  // with its section and its old text.
  const std::vector<std::string_view> old_lines = lines_of(before);
  const std::vector<std::string_view> new_lines = lines_of(content);
  // With different line counts an index no longer pairs a line with its old self, so one summary
  // line stands in for the line-by-line comparison.
  if (old_lines.size() != new_lines.size()) {
    trace_.file_note("profile", name,
                     " replaced: " + std::to_string(content.size()) + " bytes, " +
                         std::to_string(new_lines.size()) + " lines (were " +
                         std::to_string(old_lines.size()) + ")");
    return true;
  }
  std::string_view section = "(before any section)";
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    // The section is updated before the comparison, so a changed header is listed under its new
    // name. If LOG=a becomes LOG=b below [CONFIG], the text is " [CONFIG] LOG=b (was LOG=a)". A
    // change in line ends alone is not shown, as lines_of() strips them.
    if (!new_lines[i].empty() && new_lines[i].front() == '[') section = new_lines[i];
    if (new_lines[i] == old_lines[i]) continue;
    trace_.file_note("profile", name,
                     " " + std::string(section) + " " + std::string(new_lines[i]) + " (was " +
                         std::string(old_lines[i]) + ")");
  }
  return true;
}

}  // namespace tamiro
