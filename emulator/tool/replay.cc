/*
 * Replays a recorded trace of a till's printer exchanges in one of two ways. Without --run, a
 * Replay answers the frames a live client sends, through the pseudo-terminal server or, with
 * --device, the serial line server. With --run, each recorded run is started again as a child
 * process in a scratch folder, against a script made from its exchanges, and what it leaves behind
 * is compared with the trace. replay_command() checks the options, reads the trace and chooses the
 * way. The runs share one scratch folder and go in recorded order, because files left by one run
 * are there for the next; the first difference ends the replay.
 */
#include "emulator/tool/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "emulator/store.h"
#include "emulator/tool/device_server.h"
#include "emulator/tool/emu_system.h"
#include "emulator/tool/pty_server.h"
#include "emulator/tool/replay_system.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

// How long one replayed run may take (a printer that never answers costs
// a run some 40 s on the virtual clock, far less in real time).
constexpr std::uint64_t kRunTimeoutMs = 10 * 60 * 1000;

// The trace's times are whole milliseconds: replies shorter than this are
// left out of the furthest relative difference (one millisecond would be
// more than 5% of them).
constexpr std::uint64_t kTimedReplyNs = 20'000'000;

// The file names of the scratch folder.
constexpr std::string_view kProfileName = "TAMIRO.INI";
constexpr std::string_view kCommandFileName = "TamiRO.cmd";
constexpr std::string_view kStatusName = "Status.txt";
constexpr std::string_view kReturnName = "Retorno.txt";
constexpr std::string_view kReductionName = "DadRedu.txx";
constexpr std::string_view kReplayedTrace = "replayed.log";

// Changes ASCII letters only, whatever the locale, so accented bytes of an old code page pass
// through as they are.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Takes off spaces and tabs but not line ends; lab_profile() strips CR and LF before it calls
// this.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// For messages only: comparisons are made on the raw bytes, not on this text.
std::string shown(std::string_view bytes) { return "\"" + trace_line::printable(bytes) + "\""; }

// Rounds to the nearest tenth of a millisecond in whole numbers: 20'850'000 ns plus 50'000 is
// 20'900'000, which gives 209 tenths, "20.9 ms".
std::string ms_text(std::uint64_t ns) {
  const std::uint64_t tenths = (ns + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}

// The whole of a small file of the scratch folder; nullopt when absent.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file makes this insertion set the fail bit of `text`, which does no harm: str() still
  // gives "", so an empty file stays distinct from an absent one.
  text << in.rdbuf();
  return text.str();
}

// Replaces the file whole. The flush comes before the result is taken, so that a write error still
// sitting in the buffer counts too; a file that could not be opened also gives false.
bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

// The till's profile as the lab runs it: every port of [PORTAS] is the
// built-in printer (which answers from the trace), and [CONFIG] PATH is the
// working folder, so the command file, Status.txt and Retorno.txt lie in
// the scratch folder. Every other byte stays as the till had it.
std::string lab_profile(std::string_view ini) {
  // New lines take the line end the profile already uses: CR LF if there is one anywhere, else LF,
  // and CR LF for a text with no line end at all.
  const std::string end = ini.find("\r\n") != std::string_view::npos ? "\r\n"
                          : ini.find('\n') != std::string_view::npos ? "\n"
                                                                     : "\r\n";
  std::string ports;
  for (int n = 1; n <= 4; ++n) ports += "COM" + std::to_string(n) + "=EMULADOR" + end;
  std::string out;
  std::string section;
  bool had_ports = false;
  while (!ini.empty()) {
    // `whole` keeps its line end and is what gets copied out; `line` and `text` are stripped
    // copies used just to recognise the line. That is how untouched lines stay the same byte for
    // byte.
    const std::size_t nl = ini.find('\n');
    const std::string_view whole =
        ini.substr(0, nl == std::string_view::npos ? ini.size() : nl + 1);
    ini.remove_prefix(whole.size());
    std::string_view line = whole;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::string text = trimmed(line);
    // What follows the ']' is ignored when the section is named, but is still copied with the
    // line.
    if (!text.empty() && text.front() == '[' && text.find(']') != std::string::npos) {
      section = upper(text.substr(1, text.find(']') - 1));
      out += whole;
      if (section == "PORTAS") {
        had_ports = true;
        // A header that is the last line of a file without a final line end must be closed first,
        // or "COM1=" would be glued to it.
        if (whole.back() != '\n') out += end;
        out += ports;
      }
      continue;
    }
    const std::size_t equals = text.find('=');
    const std::string key =
        equals == std::string::npos ? "" : upper(trimmed(text.substr(0, equals)));
    // Drops the till's own COM1 to COM4, since the header has already been followed by the new
    // ones. "com2 = x" gives the key "COM2" and goes; COM5 and other keys stay. The size test
    // comes first, so key[3] exists when it is read.
    if (section == "PORTAS" && key.size() == 4 && key.starts_with("COM") && key[3] >= '1' &&
        key[3] <= '4') {
      continue;  // given above
    }
    // Replaces a PATH line that is there; a [CONFIG] without one gets none added.
    if (section == "CONFIG" && key == "PATH") {
      out += "PATH=DEFAULT" + end;
      continue;
    }
    out += whole;
  }
  // A profile without [PORTAS] gets the section at its end, after the last line is closed if need
  // be. An empty profile thus becomes that section alone.
  if (!had_ports) {
    if (!out.empty() && out.back() != '\n') out += end;
    out += "[PORTAS]" + end + ports;
  }
  return out;
}

// A run's exchanges as a script for the built-in printer: trace lines that
// TraceReader reads back to the same exchanges.
std::string run_script(const std::vector<RecordedExchange>& exchanges) {
  std::string script;
  // The script has a clock of its own that starts at 0: the lengths of the replies are kept, not
  // the pauses between exchanges. A reply of 35 ms runs from 0 to 35 and the next exchange starts
  // at 36.
  trace_line::LocalMs at = 0;
  for (const RecordedExchange& e : exchanges) {
    if (e.held) {
      // Whole milliseconds, cut off and not rounded: 35'900'000 ns becomes 35.
      const auto end = at + static_cast<trace_line::LocalMs>(e.held_ns / 1'000'000);
      // A held frame takes one line, with no reply after it, while an answered one takes two. So
      // the line numbers of the script differ from those of the trace, which is why
      // in_trace_lines() has to translate them.
      script += trace_line::frame(end, "tamiro", "send", at, end, e.frame,
                                  "not sent whole: the printer kept CTS down (as recorded)") +
                "\n";
      at = end + 1;
      continue;
    }
    script += trace_line::frame(at, "tamiro", "send", at, at, e.frame, "sent") + "\n";
    const auto end = at + static_cast<trace_line::LocalMs>(e.reply_ns / 1'000'000);
    script += trace_line::frame(end, "tamiro", "reply", at, end, e.reply, "as recorded") + "\n";
    at = end + 1;
  }
  return script;
}

namespace {

// What replay_command() hands to run_again(). With `scratch` empty a folder is made for the replay
// and removed after a full success unless `keep` is set; a folder the caller named is left in
// place.
struct RunOptions {
  std::string tamiro;
  std::filesystem::path scratch;
  bool keep = false;
  bool quiet = false;
  bool made = false;  // the scratch folder is made already (for the live view)
};

// The lines the built-in printer said about frames not as recorded.
std::vector<std::string> replay_reports(const std::filesystem::path& output) {
  std::vector<std::string> lines;
  std::ifstream in(output, std::ios::binary);
  std::string line;
  // At most 50 reports are gathered, which bounds the memory a long output can take; run_again()
  // uses the first. The 18 characters cut off are the length of the prefix.
  while (lines.size() < 50 && std::getline(in, line)) {
    if (line.starts_with("torvi-emu replay: ")) lines.push_back(line.substr(18));
  }
  return lines;
}

// A report of the built-in printer names an exchange of the run's script
// ("exchange 2 (line 3)"): the line becomes the trace's own.
std::string in_trace_lines(const std::string& report, const std::vector<RecordedExchange>& all) {
  constexpr std::string_view kExchange = "exchange ";
  if (!report.starts_with(kExchange)) return report;
  std::size_t at = kExchange.size();
  std::size_t number = 0;
  // The bound on `number` ends the loop after seven digits at the latest, so a long row of digits
  // cannot overflow it.
  while (at < report.size() && report[at] >= '0' && report[at] <= '9' && number < 1'000'000) {
    number = number * 10 + static_cast<std::size_t>(report[at++] - '0');
  }
  const std::size_t close = report.find(')', at);
  // Exchanges count from 1 in the report and from 0 in `all`, so 0 and numbers past the end are
  // turned away before the index is used.
  if (number == 0 || number > all.size() || report.compare(at, 7, " (line ") != 0 ||
      close == std::string::npos) {
    return report;
  }
  return report.substr(0, at) + " (line " + std::to_string(all[number - 1].line) +
         report.substr(close);
}

// The recorded and the replayed reply times, exchange by exchange of each
// run: the totals and the one furthest off.
void compare_reply_times(std::vector<RecordedRun>& recorded, const std::filesystem::path& replayed,
                         std::size_t runs_done, std::ostream& out) {
  TraceReader reader;
  std::string problem;
  if (!read_trace_file(replayed, reader, problem)) {
    out << "torvi-emu: the replayed runs' trace cannot be read: " << problem << "\n";
    return;
  }
  std::vector<RecordedRun>& again = reader.runs();
  if (!again.empty() && again.front().line == 0) again.erase(again.begin());
  std::uint64_t total_recorded = 0, total_replayed = 0;
  std::size_t count = 0;
  // Below zero means no reply was long enough to judge. A perfect match gives 0, which is still
  // greater than -1 and so is reported.
  double worst = -1;  // among the replies of kTimedReplyNs or more
  std::string worst_text;
  std::uint64_t most_apart = 0;  // the greatest difference of any reply
  std::size_t r = 0;
  for (std::size_t i = 0; i < recorded.size() && r < again.size() && r < runs_done; ++i) {
    if (recorded[i].line == 0) continue;
    const std::vector<RecordedExchange>& a = recorded[i].exchanges;
    const std::vector<RecordedExchange>& b = again[r].exchanges;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
      // Without a reply on both sides there is nothing to time.
      if (a[k].held || b[k].held || a[k].reply.empty() || b[k].reply.empty()) continue;
      ++count;
      total_recorded += a[k].reply_ns;
      total_replayed += b[k].reply_ns;
      // The times are unsigned, so the smaller is taken from the greater; the other way round
      // would wrap to a huge number.
      const std::uint64_t apart = a[k].reply_ns > b[k].reply_ns ? a[k].reply_ns - b[k].reply_ns
                                                                : b[k].reply_ns - a[k].reply_ns;
      most_apart = std::max(most_apart, apart);
      // Short replies still count in the totals and in `most_apart`, which are added up above this
      // line.
      if (a[k].reply_ns < kTimedReplyNs) continue;
      // The share is of the recorded time: 40 ms recorded and 42 ms replayed are 2 ms apart, 0.05,
      // printed as 5.0%.
      const double off = static_cast<double>(apart) / static_cast<double>(a[k].reply_ns);
      if (off > worst) {
        worst = off;
        worst_text = "run " + std::to_string(r + 1) + ", exchange " + std::to_string(k + 1) + ": " +
                     ms_text(a[k].reply_ns) + " recorded, " + ms_text(b[k].reply_ns) + " replayed";
      }
    }
    ++r;
  }
  if (count == 0) return;
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(1);
  line << "torvi-emu: reply times: " << count << " replies, " << ms_text(total_recorded)
       << " recorded, " << ms_text(total_replayed) << " replayed ("
       << 100.0 * static_cast<double>(total_replayed) / static_cast<double>(total_recorded) << "%)";
  if (worst >= 0) {
    line << "; of those of " << kTimedReplyNs / 1'000'000 << " ms or more the furthest off "
         << 100.0 * worst << "% (" << worst_text << ")";
  }
  line << "; no reply more than " << ms_text(most_apart) << " apart";
  out << line.str() << std::endl;
}

int run_again(std::vector<RecordedRun>& runs, const RunOptions& options, std::ostream& out,
              std::ostream& err, int stop_fd) {
  // Every run that was started, with what the lab needs.
  std::vector<std::size_t> order;
  // All runs are checked before a folder is made or a child started, so a trace that cannot be run
  // again fails with nothing left on the disk.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].line == 0) continue;
    if (!runs[i].profile || !runs[i].command_file) {
      err << "torvi-emu: the run of line " << runs[i].line
          << " has no commandfile or profilefile line: the trace was written by a tamiro "
             "without them; replay it without --run, on the pseudo-terminal\n";
      return kExitFailed;
    }
    if (!runs[i].profile->whole() || !runs[i].command_file->whole()) {
      err << "torvi-emu: the run of line " << runs[i].line
          << " has its profile or its command file cut short in the trace (longer than the trace "
             "keeps): it cannot be run again as it was\n";
      return kExitFailed;
    }
    order.push_back(i);
  }
  if (order.empty()) {
    err << "torvi-emu: the trace holds no run of tamiro's\n";
    return kExitFailed;
  }
  std::string problem;
  std::filesystem::path scratch = options.scratch;
  std::error_code ec;
  if (scratch.empty()) {
    scratch = make_scratch_folder({}, problem);
    if (scratch.empty()) {
      err << "torvi-emu: " << problem << "\n";
      return kExitFailed;
    }
  } else if (!options.made && (!std::filesystem::create_directory(scratch, ec) || ec)) {
    // create_directory() returns false without an error code when the folder exists already, so
    // the system's message is added only when there is one. A folder with old content is refused
    // because its files could pass for those of a run.
    err << "torvi-emu: the scratch folder " << scratch.string()
        << " cannot be made (it must not exist yet)" << (ec ? ": " + ec.message() : "") << "\n";
    return kExitFailed;
  }
  // The paths below go to a child process through its environment, so they must not depend on this
  // process's working folder.
  scratch = std::filesystem::absolute(scratch, ec);
  // DadRedu.txx as the trace's first run found it.
  for (const RecordedRun& r : runs) {
    // Only the first record of DadRedu.txx is used; the loop ends there. Later runs find the file
    // as the replayed runs before them left it.
    if (!r.reduction) continue;
    if (r.reduction->present && r.reduction->whole()) {
      write_file(scratch / kReductionName, r.reduction->bytes);
    } else if (r.reduction->present) {
      err << "torvi-emu: the trace holds only the first " << r.reduction->bytes.size() << " of "
          << r.reduction->size << " bytes of DadRedu.txx; the scratch folder has none\n";
    }
    break;
  }
  std::filesystem::create_directory(scratch / ".state", ec);
  out << "torvi-emu: replaying " << order.size() << " runs in " << scratch.string() << std::endl;

  // The same for all runs: the script is written anew under one name before each run, and the
  // trace at TAMIRO_LOG is what compare_reply_times() reads at the end. XDG_STATE_HOME points into
  // the scratch folder, to keep state files out of the user's own.
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"TAMIRO_LOG", (scratch / kReplayedTrace).string()},
      {"TORVI_EMU_REPLAY", (scratch / "run.replay").string()},
      {"XDG_STATE_HOME", (scratch / ".state").string()},
  };
  std::size_t equal = 0;
  std::string difference;
  for (std::size_t n = 0; n < order.size() && difference.empty(); ++n) {
    RecordedRun& r = runs[order[n]];
    const std::string label = "run " + std::to_string(n + 1) + " (line " + std::to_string(r.line) +
                              (r.command.empty() ? std::string() : ", " + shown(r.command)) + ")";
    // The files a run starts from are set up anew each time. The command file is removed first, so
    // that a run recorded without one does not find the last run's, and Status.txt and Retorno.txt
    // go so that an old result cannot be taken for a new one.
    write_file(scratch / kProfileName, lab_profile(r.profile->bytes));
    std::filesystem::remove(scratch / kCommandFileName, ec);
    if (r.command_file->present) write_file(scratch / kCommandFileName, r.command_file->bytes);
    std::filesystem::remove(scratch / kStatusName, ec);
    std::filesystem::remove(scratch / kReturnName, ec);
    write_file(scratch / "run.replay", run_script(r.exchanges));
    const std::filesystem::path output = scratch / ("run-" + std::to_string(n + 1) + ".out");
    ChildResult result =
        run_child(options.tamiro, scratch, environment, output, stop_fd, kRunTimeoutMs);
    if (!result.problem.empty()) {
      err << "torvi-emu: " << result.problem << "\n";
      return kExitFailed;
    }
    // A stop is no failure: the unfinished run is neither counted nor compared, and the scratch
    // folder stays.
    if (result.stopped) {
      out << "torvi-emu: stopped during " << label << "; " << equal << " runs equal before it"
          << std::endl;
      return kExitDone;
    }
    // 127 is the status by which shells and launchers commonly say that a program could not be
    // started. These endings are reported before the recorded status is looked at.
    if (result.timed_out || result.exit_status < 0 || result.exit_status == 127) {
      difference = label + ": tamiro did not end as a run does (" +
                   (result.timed_out ? std::string("timed out")
                                     : "exit " + std::to_string(result.exit_status)) +
                   ")";
      break;
    }
    // A frame not as recorded is the first difference, whatever the files
    // say: the printer's answers from then on are not the till's.
    const std::vector<std::string> reports = replay_reports(output);
    if (!reports.empty()) {
      difference = label + ": " + in_trace_lines(reports.front(), r.exchanges);
      break;
    }
    // Compared only when the trace has an exit status for the run; the same holds for Status.txt
    // below.
    if (r.exit_status && result.exit_status != *r.exit_status) {
      difference = label + ": tamiro's exit status recorded " + std::to_string(*r.exit_status) +
                   ", replayed " + std::to_string(result.exit_status);
      break;
    }
    const std::optional<std::string> status = read_file(scratch / kStatusName);
    // Both sides are optionals, so a missing file differs from a recorded one, even from an empty
    // one.
    if (r.status && status != r.status) {
      difference = label + ": Status.txt recorded " + shown(*r.status) + ", replayed " +
                   (status ? shown(*status) : std::string("none"));
      break;
    }
    if (r.return_file && r.return_file->present) {
      const std::optional<std::string> back = read_file(scratch / kReturnName);
      const trace_line::Content& want = *r.return_file;
      // A content cut short in the trace is compared as far as it goes: with 5000 bytes recorded
      // and 4096 of them kept, the new file must have 5000 bytes and begin with those 4096. Bytes
      // past the kept part are not compared.
      const bool same =
          back && (want.whole() ? *back == want.bytes
                                : back->size() == want.size &&
                                      back->compare(0, want.bytes.size(), want.bytes) == 0);
      if (!same) {
        difference = label + ": Retorno.txt recorded " + std::to_string(want.size) + " bytes " +
                     shown(want.bytes.substr(0, 80)) + ", replayed " +
                     (back ? std::to_string(back->size()) + " bytes " + shown(back->substr(0, 80))
                           : std::string("none"));
        break;
      }
    }
    ++equal;
  }
  // The run that differed has exchanges to time as well, so it is added to the equal ones: a
  // difference in run 3 leaves `equal` at 2 and passes 3.
  compare_reply_times(runs, scratch / kReplayedTrace, equal + (difference.empty() ? 0 : 1), out);
  if (!difference.empty()) {
    out << "torvi-emu: first difference: " << difference << std::endl;
    out << "torvi-emu: " << equal << " runs equal before it; the scratch folder "
        << scratch.string() << " is kept" << std::endl;
    return kExitFailed;
  }
  out << "reproduced: " << equal << " runs equal" << std::endl;
  // Removes only a folder made here under a name of its own; one given with --scratch stays even
  // without --keep.
  if (!options.keep && options.scratch.empty()) {
    std::filesystem::remove_all(scratch, ec);
  } else {
    out << "torvi-emu: the scratch folder " << scratch.string() << " is kept" << std::endl;
  }
  return kExitDone;
}

}  // namespace

// The function returned keeps a reference, so `replay` must outlive the server that calls it. Each
// call takes a hold from the Replay; it lasts kHoldMarginNs longer than recorded.
std::function<std::optional<CtsHold>()> holds_of(Replay& replay) {
  return [&replay]() -> std::optional<CtsHold> {
    const std::optional<Replay::Hold> hold = replay.take_hold();
    if (!hold) return std::nullopt;
    return CtsHold{hold->bytes, hold->ns + kHoldMarginNs};
  };
}

namespace {

void say_answered(const Replay& replay, std::ostream& out) {
  out << "torvi-emu: answered " << replay.answered() << " of " << replay.size() << " exchanges; "
      << replay.differed() << " frames differed from the trace" << std::endl;
}

// "replay TRACE --device PATH": the replay on a serial line that exists,
// served by the device server. A line with modem lines holds a frame back
// again as the printer held it: CTS (this end's RTS) down after the bytes
// of it that went out then, for the time recorded and a little more.
int replay_on_device(const Arguments& a, const std::string& file, Replay& replay, std::size_t held,
                     ServeOptions options, std::ostream& out, std::ostream& err, int stop_fd) {
  std::string device;
  if (!device_option(a, err, device)) return kExitUsage;
  // Must be set before `options` is moved into the server.
  options.next_hold = holds_of(replay);
  std::string problem;
  bool in_use = false;
  auto server = DeviceServer::open(device, std::move(options), problem, in_use);
  if (!server) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: replaying " << replay.size() << " exchanges of " << file
      << " on the serial line " << server->device() << " (9600 8N1)"
      << (a.options.count("--no-pacing") == 0 ? "" : ", unpaced") << "; Ctrl-C stops it"
      << std::endl;
  // Whether frames can be held back is known only once the line is open, so this notice comes
  // after open().
  if (held > 0 && server->has_modem_lines()) {
    out << "torvi-emu: the trace has " << held
        << " frames the printer held back with CTS: each is held back again with this end's RTS "
           "(the other end's CTS through a null-modem cable)"
        << std::endl;
  } else if (held > 0) {
    err << "torvi-emu: the trace has " << held << " frames the printer held back with CTS; "
        << server->device()
        << " has no modem lines, so they cannot be held back again: each is answered with "
           "silence"
        << std::endl;
  }
  const bool served = server->serve([stop_fd] { return stop_requested(stop_fd); });
  // The text is copied out first, because problem() belongs to the server that the next line
  // destroys.
  if (!served) problem = server->problem();
  server.reset();
  say_answered(replay, out);
  if (!served) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

int replay_command(const Arguments& a, std::ostream& out, std::ostream& err, int stop_fd,
                   const ViewStarter& start_view) {
  const std::string file = a.positional.size() > 1 ? a.positional[1] : std::string();
  if (file.empty()) {
    err << "torvi-emu: replay needs the trace to replay\n";
    return kExitUsage;
  }
  const std::string mismatch = option_value(a, "--on-mismatch", "answer");
  if (mismatch != "answer" && mismatch != "refuse") {
    err << "torvi-emu: --on-mismatch takes answer or refuse, not \"" << mismatch << "\"\n";
    return kExitUsage;
  }
  const std::string speed_text = option_value(a, "--speed", "1");
  char* speed_end = nullptr;
  const double speed = std::strtod(speed_text.c_str(), &speed_end);
  // Empty text needs its own test, since strtod() then stops at the closing zero as it does after
  // a good number. "1x" fails on the character left over, "nan" on !(speed >= 0), which a plain
  // speed < 0 would let through, and "inf" on the upper bound.
  if (speed_text.empty() || *speed_end != '\0' || !(speed >= 0) || speed > 1000) {
    err << "torvi-emu: --speed takes a number from 0 to 1000, not \"" << speed_text << "\"\n";
    return kExitUsage;
  }
  const bool run = a.options.count("--run") != 0;
  if (!run && (a.options.count("--scratch") != 0 || a.options.count("--keep") != 0)) {
    err << "torvi-emu: --scratch and --keep go with --run\n";
    return kExitUsage;
  }
  if (run && a.options.count("--device") != 0) {
    err << "torvi-emu: --run answers on the built-in line: it takes no --device\n";
    return kExitUsage;
  }

  TraceReader reader;
  std::string problem;
  if (!read_trace_file(file, reader, problem, [stop_fd] { return stop_requested(stop_fd); })) {
    // A false result with no problem text means that the stop came while reading, which ends the
    // command normally.
    if (problem.empty()) {
      out << "torvi-emu: stopped while reading " << file << std::endl;
      return kExitDone;
    }
    err << "torvi-emu: " << file << ": " << problem << "\n";
    return kExitFailed;
  }

  // The live view, when asked for: the frames and answers go into the
  // store it watches.
  PrinterOptions view_printer;
  view_printer.database = option_value(a, "--db", run ? "" : "torvi-replay.db");
  view_printer.paper = option_value(a, "--paper", run ? "" : "torvi-replay-paper.txt");

  if (run) {
    RunOptions options;
    // Made absolute now, because the child is run in the scratch folder, where a relative path
    // would lead elsewhere.
    options.tamiro = std::filesystem::absolute(a.options.at("--run")).string();
    options.scratch = option_value(a, "--scratch", "");
    options.keep = a.options.count("--keep") != 0 || a.options.count("--web") != 0;
    options.quiet = a.options.count("--quiet") != 0;
    if (a.options.count("--web") != 0 && options.scratch.empty()) {
      err << "torvi-emu: --run with --web needs --scratch DIR (the view watches its printer)\n";
      return kExitUsage;
    }
    std::unique_ptr<WebView> view;
    if (a.options.count("--web") != 0) {
      std::error_code ec;
      // Made here and not in run_again(), since the view needs its printer's files before the
      // first run. `made` then tells run_again() not to refuse the folder as already there.
      if (!std::filesystem::create_directory(options.scratch, ec)) {
        err << "torvi-emu: the scratch folder " << options.scratch.string()
            << " cannot be made (it must not exist yet)\n";
        return kExitFailed;
      }
      PrinterOptions printer;
      printer.database = options.scratch / "torvi-emu.db";
      printer.paper = options.scratch / "torvi-paper.txt";
      // Made now, so that the view has a printer to watch from the start.
      if (!TorviPrinter::open(printer, problem)) {
        err << "torvi-emu: " << problem << "\n";
        return kExitFailed;
      }
      view = start_view(a.options.at("--web"), printer);
      if (!view) return kExitFailed;
      options.made = true;
    }
    // The result is kept until the view is closed, so the exit status tells how the replay went
    // and not how the view ended.
    const int status = run_again(reader.runs(), options, out, err, stop_fd);
    if (view) {
      out << "torvi-emu: the live view stays until Ctrl-C" << std::endl;
      wait_for_stop(stop_fd);
    }
    return status;
  }

  std::vector<RecordedExchange> exchanges = reader.exchanges();
  if (exchanges.empty()) {
    err << "torvi-emu: " << file << " records no exchange of tamiro's\n";
    return kExitFailed;
  }
  // Counted before the list is moved into the Replay, which leaves `exchanges` without its
  // content.
  const std::size_t held = static_cast<std::size_t>(std::count_if(
      exchanges.begin(), exchanges.end(), [](const RecordedExchange& e) { return e.held; }));
  // --no-pacing alone gives speed 0; a --speed on the command line wins over it, so the two
  // together leave the server unpaced but keep the replay's own speed.
  Replay replay(
      std::move(exchanges),
      mismatch == "refuse" ? Replay::OnMismatch::kRefuse : Replay::OnMismatch::kAnswer,
      [&err](const std::string& line) { err << "torvi-emu: " << line << std::endl; },
      a.options.count("--no-pacing") != 0 && a.options.count("--speed") == 0 ? 0 : speed);
  // Declared before the server and the responder that refers to it, so it is destroyed after them.
  // It stays null without --web, and the responder then stores nothing.
  std::unique_ptr<TorviPrinter> view_store;
  std::unique_ptr<WebView> view;
  if (a.options.count("--web") != 0) {
    view_store = TorviPrinter::open(view_printer, problem);
    if (!view_store) {
      err << "torvi-emu: " << problem << "\n";
      return kExitFailed;
    }
    view = start_view(a.options.at("--web"), view_printer);
    if (!view) return kExitFailed;
  }
  ServeOptions options;
  options.link = option_value(a, "--link", "ttyTORVI");
  options.paced = a.options.count("--no-pacing") == 0;
  options.responder = [&replay, &view_store](const ReceivedFrame& frame, bool good) {
    // The answer is settled before the store is touched, so a store that fails costs the view an
    // entry but does not change what the client gets.
    Answer answer = replay.answer(frame, good);
    if (view_store) {
      Store& store = view_store->store();
      Exchange e;
      const auto wall = std::chrono::system_clock::now();
      e.at_ms = trace_line::local_ms(wall, trace_line::local_offset_ms(wall));
      e.good = good;
      // A good frame is built again from its parts into its form on the wire; a bad one is kept as
      // the bytes received, since building it would give it a right sum it did not have.
      e.frame = good ? protocol::build_frame(frame.id, frame.text) : frame.id + frame.text;
      e.answer = answer.bytes;
      // If begin() fails there is nothing to undo. When adding or committing fails, the rollback
      // closes the transaction, so that the next frame can begin its own.
      if (store.begin() && !(store.add_exchange(e) && store.commit())) store.rollback();
    }
    return answer;
  };
  if (a.options.count("--quiet") == 0) {
    options.log = [&out](const std::string& line) { out << line << std::endl; };
  }
  if (a.options.count("--device") != 0) {
    return replay_on_device(a, file, replay, held, std::move(options), out, err, stop_fd);
  }
  // `options` is copied here and not moved, because its link and pacing are printed below.
  auto server = PtyServer::open(options, problem);
  if (!server) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: replaying " << replay.size() << " exchanges of " << file << " on "
      << server->device() << " (link " << options.link.string() << ")"
      << (options.paced ? "" : ", unpaced") << "; Ctrl-C stops it" << std::endl;
  if (held > 0) {
    err << "torvi-emu: the trace has " << held
        << " frames the printer held back with CTS; a pseudo-terminal has no CTS, so they cannot "
           "be held back again: each is answered with silence (replay --run holds them on the "
           "built-in line)"
        << std::endl;
  }
  const bool served = server->serve(stop_fd);
  if (!served) problem = server->problem();
  // Ended before the summary is printed, so the link and its lock file are already dealt with when
  // the counts appear.
  server.reset();
  say_answered(replay, out);
  if (!served) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace tamiro::emulator
