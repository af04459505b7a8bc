#include "emulator/torvi_printer.h"

#include <algorithm>
#include <optional>
#include <random>

#include "emulator/printer_clock.h"
#include "emulator/printer_state.h"
#include "wire/hex.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

// Noise as a disturbed line delivers it: bytes that are none of the link's
// control bytes, so that the reply after them still starts where it should.
std::string noise(std::size_t count, std::uint64_t seed) {
  std::minstd_rand random(static_cast<std::minstd_rand::result_type>(seed | 1));
  std::uniform_int_distribution<int> byte(0x20, 0xFE);
  std::string bytes;
  while (bytes.size() < count) {
    int b = byte(random);
    if (b != 0x7F) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

constexpr std::size_t kMaxNoise = 4096;

// What a waiting fault does to the exchange of one frame.
struct FaultEffect {
  bool carry_out = true;      // the command is carried out
  bool send = true;           // an answer goes back
  bool nak = false;           // the answer is a NAK
  std::uint64_t busy_ns = 0;  // the printer stays busy this long beyond the printing
  std::optional<int> error;   // the error number answered instead of carrying it out
};

FaultEffect effect_of(const std::optional<Fault>& fault) {
  FaultEffect effect;
  if (!fault) return effect;
  switch (fault->kind) {
    case FaultKind::kBusy:
      // A printer stuck busy takes the frame and answers once it is free
      // again: the line holds CTS low (built-in) or the answer waits
      // (pseudo-terminal) for that long beyond the printing.
      effect.busy_ns =
          static_cast<std::uint64_t>(std::max<std::int64_t>(fault->amount, 0)) * 1'000'000'000ull;
      break;
    case FaultKind::kNak:
      effect.carry_out = false;
      effect.nak = true;
      break;
    case FaultKind::kError:
      effect.carry_out = false;
      effect.error = static_cast<int>(std::clamp<std::int64_t>(fault->amount, 0, 99));
      break;
    case FaultKind::kNoAnswer:
      effect.send = false;
      break;
    case FaultKind::kNoise:
    case FaultKind::kCorrupt:
      break;
  }
  return effect;
}

// The answer's bytes as a corrupting or noisy line delivers them.
void disturb(std::string& bytes, const Fault& fault) {
  if (fault.kind == FaultKind::kCorrupt && !bytes.empty()) {
    std::size_t at =
        fault.amount < 0
            ? bytes.size() / 2
            : std::min<std::size_t>(static_cast<std::size_t>(fault.amount), bytes.size() - 1);
    std::string mask = hex::parse(fault.detail).value_or(std::string());
    bytes[at] = static_cast<char>(bytes[at] ^ (mask.empty() ? 0x01 : mask[0]));
  }
  if (fault.kind == FaultKind::kNoise) {
    std::string extra = hex::parse(fault.detail).value_or(std::string());
    if (extra.empty()) {
      extra =
          noise(std::min<std::size_t>(
                    static_cast<std::size_t>(std::max<std::int64_t>(fault.amount, 1)), kMaxNoise),
                static_cast<std::uint64_t>(fault.id));
    }
    bytes = extra.substr(0, kMaxNoise) + bytes;
  }
}

// Counts one exchange on the line: the frame in, `bytes_sent` out, and the
// lines printed with the time they took.
void count_exchange(LineStats& stats, const ReceivedFrame& frame, std::size_t bytes_sent,
                    std::size_t lines, std::uint64_t line_ns) {
  stats.frames += 1;
  stats.bytes_received += static_cast<std::int64_t>(frame.size);
  stats.bytes_sent += static_cast<std::int64_t>(bytes_sent);
  stats.lines_printed += static_cast<std::int64_t>(lines);
  stats.printing_ms += static_cast<std::int64_t>(lines * line_ns / 1'000'000);
}

}  // namespace

std::unique_ptr<TorviPrinter> TorviPrinter::open(const PrinterOptions& options,
                                                 std::string& problem) {
  std::time_t now = options.clock ? options.clock() : std::time(nullptr);
  auto store = Store::open(options.database, local_date_time(now), problem);
  if (!store) return nullptr;
  return std::unique_ptr<TorviPrinter>(new TorviPrinter(std::move(store), options));
}

TorviPrinter::TorviPrinter(std::unique_ptr<Store> store, const PrinterOptions& options)
    : store_(std::move(store)),
      paper_(options.paper),
      options_(options),
      local_offset_ms_(trace_line::local_offset_ms(std::chrono::system_clock::now())) {}

Exchange TorviPrinter::exchange(const ReceivedFrame& frame, bool good,
                                const std::string& answer) const {
  Exchange e;
  e.at_ms = trace_line::local_ms(std::chrono::system_clock::now(), local_offset_ms_);
  e.good = good;
  // A good frame is exactly what its id and text make; a bad one is kept
  // as what could be read of it.
  e.frame = good ? protocol::build_frame(frame.id, frame.text) : frame.id + frame.text;
  e.answer = answer;
  return e;
}

std::time_t TorviPrinter::host_now() const {
  return options_.clock ? options_.clock() : std::time(nullptr);
}

DateTime TorviPrinter::clock_now(const FiscalState& state) const {
  return printer_clock(host_now(), state.clock_offset, state.dst);
}

std::uint64_t TorviPrinter::take_busy_fault() {
  if (!store_->begin()) return 0;
  auto faults = store_->faults();
  std::uint64_t busy = 0;
  if (faults && !faults->empty() && faults->front().kind == FaultKind::kBusy &&
      store_->spend_fault(faults->front())) {
    busy = static_cast<std::uint64_t>(std::max<std::int64_t>(faults->front().amount, 0)) *
           1'000'000'000ull;
  }
  if (!store_->commit()) {
    store_->rollback();
    return 0;
  }
  return busy;
}

Answer TorviPrinter::on_bad_frame(const ReceivedFrame& frame) {
  Answer answer;
  answer.bytes = nak_bytes();
  if (store_->begin()) {
    if (auto state = store_->load_state()) {
      state->stats.frames += 1;
      state->stats.bytes_received += static_cast<std::int64_t>(frame.size);
      state->stats.bytes_sent += 1;
      if (store_->save_state(*state) &&
          store_->add_exchange(exchange(frame, false, answer.bytes)) && store_->commit()) {
        return answer;
      }
    }
    problem_ = store_->last_error();
    store_->rollback();
  }
  return answer;
}

Answer TorviPrinter::on_frame(const ReceivedFrame& frame) {
  // The store failed: the frame is answered with the mechanism error and
  // nothing of the exchange is kept.
  auto refuse_for_store = [&]() {
    problem_ = store_->last_error();
    store_->rollback();
    Outcome failed;
    failed.error = error::kMechanism;
    Answer refused;
    refused.error = failed.error;
    refused.bytes = reply_bytes(frame, failed);
    return refused;
  };
  if (!store_->begin()) return refuse_for_store();
  std::optional<FiscalState> loaded = store_->load_state();
  std::optional<std::vector<Fault>> faults = store_->faults();
  if (!loaded || !faults) return refuse_for_store();
  FiscalState& state = *loaded;

  std::optional<Fault> fault;
  if (!faults->empty()) {
    fault = faults->front();
    if (!store_->spend_fault(*fault)) return refuse_for_store();
  }
  const FaultEffect effect = effect_of(fault);
  Outcome outcome;
  if (effect.error) outcome.error = *effect.error;
  if (effect.carry_out) {
    outcome = execute(state, store_->fiscal_memory(), frame.text, clock_now(state));
  }
  std::string bytes = effect.nak ? nak_bytes() : reply_bytes(frame, outcome);
  if (fault) disturb(bytes, *fault);
  if (!effect.send) bytes.clear();

  const std::size_t lines = outcome.printout.size();
  count_exchange(state.stats, frame, bytes.size(), lines, options_.line_ns);
  // The lines go on the roll before the command is kept. A roll that
  // cannot take them is the printer's mechanism failing: the command is
  // refused with the mechanism error, nothing of it is kept, and the
  // reason is told. A store that then fails takes the lines back.
  std::uint64_t roll_before = 0;
  if (!outcome.printout.empty()) {
    std::string why;
    if (!paper_.print(outcome.printout, why, &roll_before)) {
      store_->rollback();
      problem_ = why;
      // Told once for each reason, not for every frame it refuses.
      if (options_.notice && why != told_) options_.notice(why);
      told_ = why;
      Outcome failed;
      failed.error = error::kMechanism;
      Answer refused;
      refused.error = failed.error;
      refused.bytes = reply_bytes(frame, failed);
      return refused;
    }
  }
  if (!store_->save_state(state) || !store_->add_exchange(exchange(frame, true, bytes)) ||
      !store_->commit()) {
    if (!outcome.printout.empty()) paper_.cut_back(roll_before);
    return refuse_for_store();
  }

  Answer answer;
  answer.busy_ns = effect.busy_ns;
  answer.bytes = std::move(bytes);
  answer.delay_ns = lines * options_.line_ns;
  answer.error = outcome.error;
  return answer;
}

}  // namespace tamiro::emulator
