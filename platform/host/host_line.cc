#include "platform/host/host_line.h"

#include <utility>

#include "platform/host/host_clock.h"
#include "platform/pc/pc_hardware.h"

namespace tamiro {
namespace {

using namespace uart;

// How long a byte handed to the device may wait for room in its output
// queue before it is dropped.
constexpr unsigned kTransmitWaitMs = 1000;

}  // namespace

HostLine::HostLine(int index, std::string device_path, unsigned lock_wait_ms, Uart16550& uart)
    : index_(index),
      device_path_(std::move(device_path)),
      lock_wait_ms_(lock_wait_ms),
      uart_(uart) {}

bool HostLine::open() {
  if (open_tried_) return device_.is_open();
  open_tried_ = true;
  std::string reason;
  if (!device_.open(device_path_, lock_wait_ms_, reason)) {
    problem_ = "COM" + std::to_string(index_ + 1) + " (" + device_path_ + "): " + reason;
    return false;
  }
  // The registers mirror the line as the device is opened: 9600 8N1, no
  // interrupts, FIFO off, DTR and RTS as the device has them. (A real
  // chip's divisor is undefined at power-on.) Nothing of this goes to the
  // device, which is so already.
  opening_ = true;
  uart_.reset();
  uart_.write(UART_LCR, UART_LCR_DLAB);
  uart_.write(UART_DLL, static_cast<std::uint8_t>(pc::kBiosDivisors[7] & 0xFF));
  uart_.write(UART_DLM, static_cast<std::uint8_t>(pc::kBiosDivisors[7] >> 8));
  uart_.write(UART_LCR, UART_LCR_WLEN8);
  int bits = 0;
  std::uint8_t mcr = 0;
  if (device_.modem_lines(bits)) {
    if (bits & modem::kDtr) mcr |= UART_MCR_DTR;
    if (bits & modem::kRts) mcr |= UART_MCR_RTS;
  }
  uart_.write(UART_MCR, mcr);
  dtr_ = (mcr & UART_MCR_DTR) != 0;
  rts_ = (mcr & UART_MCR_RTS) != 0;
  opening_ = false;
  line_ = LineSettings{};
  // The lines as they are now: no deltas at the first MSR read.
  read_modem_lines();
  uart_.read(UART_MSR);
  return true;
}

bool HostLine::worth_reading(std::uint64_t now_ns) const {
  return usable() && ahead_count_ == 0 && uart_.received_count() == 0 &&
         now_ns >= last_read_ns_ + uart_.character_time_ns();
}

bool HostLine::read_device() {
  if (!usable()) return true;
  last_read_ns_ = monotonic_now_ns();
  const std::size_t room = ahead_.size() - ahead_count_;
  if (room == 0) {
    feed();
    return true;
  }
  // One call for as much as fits: into the free span after the buffered
  // bytes, then the span at the start of the ring.
  const std::size_t end = (ahead_start_ + ahead_count_) % ahead_.size();
  const std::size_t span = end >= ahead_start_ ? ahead_.size() - end : ahead_start_ - end;
  const std::size_t n = device_.read_some(ahead_.data() + end, span < room ? span : room);
  ahead_count_ += n;
  feed();
  return n > 0;
}

void HostLine::feed() {
  while (ahead_count_ > 0 && uart_.receiver_has_room()) {
    const std::uint8_t byte = ahead_[ahead_start_];
    ahead_start_ = (ahead_start_ + 1) % ahead_.size();
    --ahead_count_;
    uart_.receive_from_line(byte);
  }
}

std::size_t HostLine::waiting() const { return ahead_count_ + uart_.received_count(); }

void HostLine::discard_input() {
  ahead_start_ = 0;
  ahead_count_ = 0;
  uart_.discard_received();
  if (usable()) device_.discard_input();
}

void HostLine::read_modem_lines() {
  if (!usable()) {
    uart_.set_modem_inputs(false, false, false, false);
    return;
  }
  if (!device_.has_modem_lines()) {
    uart_.set_modem_inputs(true, true, false, false);
    return;
  }
  int bits = 0;
  if (!device_.modem_lines(bits)) bits = 0;
  uart_.set_modem_inputs((bits & modem::kCts) != 0, (bits & modem::kDsr) != 0,
                         (bits & modem::kRi) != 0, (bits & modem::kDcd) != 0);
}

// FCR cleared the receive FIFO: what came in and was not read is dropped,
// the read-ahead's and the system's too. (The transmit FIFO's clear has
// nothing to do here: bytes handed to the device are on their way.)
void HostLine::receiver_cleared() {
  ahead_start_ = 0;
  ahead_count_ = 0;
  if (usable() && !opening_) device_.discard_input();
}

void HostLine::transmit(std::uint8_t byte) {
  if (opening_ || !usable()) return;
  device_.write_byte(byte, kTransmitWaitMs);
}

void HostLine::modem_outputs(bool dtr, bool rts) {
  if (opening_ || !usable()) return;
  // Only the line that changed goes to the device, so the read-modify-write
  // of RTS before every port access costs no system call.
  if (dtr != dtr_) device_.set_modem_line(modem::kDtr, dtr);
  if (rts != rts_) device_.set_modem_line(modem::kRts, rts);
  dtr_ = dtr;
  rts_ = rts;
}

void HostLine::line_changed() {
  if (opening_ || !usable()) return;
  const Uart16550State& s = uart_.state();
  LineSettings settings = line_;
  // A divisor of a rate the device does not know keeps the speed it has.
  if (s.divider != 0) settings.baud = kBaudBase / s.divider;  // 1047 gives 110 (110.03)
  settings.data_bits = 5 + (s.lcr & UART_LCR_WLEN_MASK);
  settings.stop_bits = (s.lcr & UART_LCR_STOP) ? 2 : 1;
  settings.parity = (s.lcr & UART_LCR_PARITY) ? ((s.lcr & UART_LCR_EPAR) ? 'E' : 'O') : 'N';
  line_ = settings;
  if (!device_.apply(settings)) {
    // A speed the device does not know: it keeps its speed and takes the
    // framing alone.
    LineSettings framing_only = settings;
    framing_only.baud = device_.settings().baud;
    device_.apply(framing_only);
  }
}

}  // namespace tamiro
