#include "platform/host/host_uart.h"

#include <utility>

#include "platform/host/host_clock.h"
#include "platform/pc/pc_hardware.h"

namespace tamiro {
namespace {

using namespace uart;

// The divisor latch shares its offsets with the data and interrupt-enable
// registers; LCR's DLAB bit chooses the bank.
static_assert(UART_DLL == UART_RX && UART_DLL == UART_TX && UART_DLM == UART_IER);

// LCR's framing bits: word length, stop bits, parity.
constexpr std::uint8_t kLcrFraming =
    UART_LCR_WLEN_MASK | UART_LCR_STOP | UART_LCR_PARITY | UART_LCR_EPAR | UART_LCR_SPAR;
// The bits of MCR the chip keeps.
constexpr std::uint8_t kMcrBits =
    UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT1 | UART_MCR_OUT2 | UART_MCR_LOOP;
using pc::kBiosDivisors;

// How long a byte written to the data register may wait for room in the
// device's output queue before it is dropped.
constexpr unsigned kTransmitWaitMs = 1000;

}  // namespace

HostUart::HostUart(int index, std::string device_path, unsigned lock_wait_ms)
    : index_(index), device_path_(std::move(device_path)), lock_wait_ms_(lock_wait_ms) {
  reset_registers();
}

void HostUart::reset_registers() {
  // The registers mirror the line as the device is opened: 9600 8N1, no
  // interrupts, FIFO off. (A real chip's divisor is undefined at power-on.)
  rbr_ = 0;
  ier_ = 0;
  lcr_ = UART_LCR_WLEN8;
  mcr_ = 0;
  scr_ = 0;
  dll_ = static_cast<std::uint8_t>(kBiosDivisors[7] & 0xFF);
  dlm_ = static_cast<std::uint8_t>(kBiosDivisors[7] >> 8);
  fifo_enabled_ = false;
  fifo_trigger_ = 1;
  last_activity_ns_ = 0;
  line_ = LineSettings{};
  msr_lines_ = 0;
  irq_level_ = false;
  ahead_start_ = 0;
  ahead_count_ = 0;
}

bool HostUart::open_device() {
  if (open_tried_) return device_.is_open();
  open_tried_ = true;
  std::string reason;
  if (!device_.open(device_path_, lock_wait_ms_, reason)) {
    problem_ = "COM" + std::to_string(index_ + 1) + " (" + device_path_ + "): " + reason;
    return false;
  }
  reset_registers();
  int bits = 0;
  if (device_.modem_lines(bits)) {
    if (bits & modem::kDtr) mcr_ |= UART_MCR_DTR;
    if (bits & modem::kRts) mcr_ |= UART_MCR_RTS;
  }
  read_msr();  // the lines as they are now: no deltas at the first read
  return true;
}

std::uint8_t HostUart::read(unsigned offset) {
  open_device();
  const bool dlab = (lcr_ & UART_LCR_DLAB) != 0;
  switch (offset & 7) {
    case UART_RX:
      return dlab ? dll_ : read_rbr();
    case UART_IER:
      return dlab ? dlm_ : ier_;
    case UART_IIR:
      return read_iir();
    case UART_LCR:
      return lcr_;
    case UART_MCR:
      return mcr_;
    case UART_LSR:
      return read_lsr();
    case UART_MSR:
      return read_msr();
    case UART_SCR:
      return scr_;
  }
  return 0xFF;
}

void HostUart::write(unsigned offset, std::uint8_t value) {
  open_device();
  const bool dlab = (lcr_ & UART_LCR_DLAB) != 0;
  switch (offset & 7) {
    case UART_TX:
      if (dlab) {
        write_divisor(value, dlm_);
      } else {
        transmit(value);
      }
      break;
    case UART_IER:
      if (dlab) {
        write_divisor(dll_, value);
      } else {
        ier_ = value & 0x0F;
        if (interrupt_armed()) data_waiting();
        refresh_irq();
      }
      break;
    case UART_FCR:
      fifo_enabled_ = (value & UART_FCR_ENABLE_FIFO) != 0;
      fifo_trigger_ = kTriggerLevels[value >> 6];
      if (value & UART_FCR_CLEAR_RCVR) {
        // The receive FIFO is cleared: what came in and was not read is
        // dropped. The transmit FIFO clear is not carried out: bytes handed
        // to the device are already on their way.
        discard_input();
      }
      refresh_irq();
      break;
    case UART_LCR: {
      std::uint8_t old = lcr_;
      lcr_ = value;
      if ((value & UART_LCR_DLAB) == 0 && ((old ^ value) & kLcrFraming) != 0) apply_line();
      break;
    }
    case UART_MCR:
      write_mcr(value);
      break;
    case UART_LSR:
    case UART_MSR:
      break;  // read-only here (the chip's factory test writes)
    case UART_SCR:
      scr_ = value;
      break;
  }
}

std::uint8_t HostUart::read_rbr() {
  if (usable()) {
    if (ahead_count_ == 0) fill();
    if (ahead_count_ > 0) {
      rbr_ = ahead_[ahead_start_];
      ahead_start_ = (ahead_start_ + 1) % ahead_.size();
      --ahead_count_;
      last_activity_ns_ = monotonic_now_ns();
    }
    refresh_irq();
  }
  return rbr_;
}

std::uint8_t HostUart::read_iir() {
  std::uint8_t value = fifo_enabled_ ? UART_IIR_FIFO_ENABLED : 0;
  if ((ier_ & UART_IER_RDI) == 0 || !data_waiting()) return value | UART_IIR_NO_INT;
  if (!fifo_enabled_ || ahead_count_ >= fifo_trigger_) return value | UART_IIR_RDI;
  if (monotonic_now_ns() >= last_activity_ns_ + character_timeout_ns()) {
    return value | UART_IIR_CTI;
  }
  return value | UART_IIR_NO_INT;
}

std::uint8_t HostUart::read_lsr() {
  if (!usable()) return UART_LSR_THRE | UART_LSR_TEMT;
  std::uint8_t value = UART_LSR_THRE;
  if (data_waiting()) value |= UART_LSR_DR;
  if (device_.output_drained()) value |= UART_LSR_TEMT;
  return value;
}

std::uint8_t HostUart::read_msr() {
  if (!usable()) return 0;
  std::uint8_t lines = 0;
  if (!device_.has_modem_lines()) {
    lines = UART_MSR_CTS | UART_MSR_DSR;
  } else {
    int bits = 0;
    if (device_.modem_lines(bits)) {
      if (bits & modem::kCts) lines |= UART_MSR_CTS;
      if (bits & modem::kDsr) lines |= UART_MSR_DSR;
      if (bits & modem::kRi) lines |= UART_MSR_RI;
      if (bits & modem::kDcd) lines |= UART_MSR_DCD;
    }
  }
  std::uint8_t changed = lines ^ msr_lines_;
  std::uint8_t deltas = 0;
  if (changed & UART_MSR_CTS) deltas |= UART_MSR_DCTS;
  if (changed & UART_MSR_DSR) deltas |= UART_MSR_DDSR;
  if ((msr_lines_ & UART_MSR_RI) != 0 && (lines & UART_MSR_RI) == 0) deltas |= UART_MSR_TERI;
  if (changed & UART_MSR_DCD) deltas |= UART_MSR_DDCD;
  msr_lines_ = lines;
  return lines | deltas;
}

void HostUart::write_mcr(std::uint8_t value) {
  std::uint8_t old = mcr_;
  mcr_ = value & kMcrBits;
  std::uint8_t changed = old ^ mcr_;
  // Only changes reach the device, so the read-modify-write of RTS before
  // every port access costs no system call.
  if (changed & UART_MCR_DTR) device_.set_modem_line(modem::kDtr, (mcr_ & UART_MCR_DTR) != 0);
  if (changed & UART_MCR_RTS) device_.set_modem_line(modem::kRts, (mcr_ & UART_MCR_RTS) != 0);
  if (changed & UART_MCR_OUT2) {
    if (interrupt_armed()) data_waiting();
    refresh_irq();
  }
}

void HostUart::write_divisor(std::uint8_t dll, std::uint8_t dlm) {
  bool changed = dll != dll_ || dlm != dlm_;
  dll_ = dll;
  dlm_ = dlm;
  if (changed) apply_line();
}

void HostUart::apply_line() {
  if (!usable()) return;
  LineSettings settings = line_;
  unsigned divisor = static_cast<unsigned>(dll_) | (static_cast<unsigned>(dlm_) << 8);
  // A divisor of a rate the device does not know keeps the speed it has.
  if (divisor != 0) {
    settings.baud = kBaudBase / divisor;  // 1047 gives 110 (110.03)
  }
  // The framing counts only once the divisor latch is closed again (the
  // usual sequence opens it with a framing of all zero bits).
  if ((lcr_ & UART_LCR_DLAB) == 0) {
    settings.data_bits = 5 + (lcr_ & UART_LCR_WLEN_MASK);
    settings.stop_bits = (lcr_ & UART_LCR_STOP) ? 2 : 1;
    settings.parity = (lcr_ & UART_LCR_PARITY) ? ((lcr_ & UART_LCR_EPAR) ? 'E' : 'O') : 'N';
  }
  line_ = settings;
  if (!device_.apply(settings)) {
    // A speed the device does not know: it keeps its speed and takes the
    // framing alone.
    LineSettings framing_only = settings;
    framing_only.baud = device_.settings().baud;
    device_.apply(framing_only);
  }
}

bool HostUart::transmit(std::uint8_t byte) {
  if (!usable()) return false;
  return device_.write_byte(byte, kTransmitWaitMs);
}

void HostUart::discard_input() {
  ahead_start_ = 0;
  ahead_count_ = 0;
  device_.discard_input();
  refresh_irq();
}

void HostUart::fill() {
  std::size_t room = ahead_.size() - ahead_count_;
  if (room == 0 || !usable()) return;
  std::uint8_t incoming[256];
  std::size_t n = device_.read_some(incoming, room < sizeof incoming ? room : sizeof incoming);
  for (std::size_t i = 0; i < n; ++i) {
    ahead_[(ahead_start_ + ahead_count_) % ahead_.size()] = incoming[i];
    ++ahead_count_;
  }
  // The bytes count as received now: the device does not tell when they
  // came, and this is when the UART could first have seen them.
  if (n > 0) last_activity_ns_ = monotonic_now_ns();
}

bool HostUart::data_waiting() {
  if (!usable()) return false;
  if (ahead_count_ == 0) fill();
  refresh_irq();
  return ahead_count_ > 0;
}

std::size_t HostUart::waiting() {
  if (!usable()) return 0;
  fill();
  refresh_irq();
  return ahead_count_;
}

std::uint64_t HostUart::character_ns() const {
  unsigned bits = 1 + static_cast<unsigned>(line_.data_bits) + (line_.parity != 'N' ? 1u : 0u) +
                  static_cast<unsigned>(line_.stop_bits);
  unsigned baud = line_.baud != 0 ? line_.baud : 9600;
  return bits * 1'000'000'000ull / baud;
}

std::uint64_t HostUart::character_timeout_ns() const { return kTimeoutCharacters * character_ns(); }

bool HostUart::receive_interrupt_condition() const {
  if (!interrupt_armed() || ahead_count_ == 0) return false;
  if (!fifo_enabled_ || ahead_count_ >= fifo_trigger_) return true;
  return monotonic_now_ns() >= last_activity_ns_ + character_timeout_ns();
}

std::uint64_t HostUart::interrupt_due_ns() const {
  if (!interrupt_armed() || ahead_count_ == 0 || irq_level_) return 0;
  return last_activity_ns_ + character_timeout_ns();
}

void HostUart::refresh_irq() { update_irq(receive_interrupt_condition()); }

bool HostUart::interrupt_armed() const {
  return (ier_ & UART_IER_RDI) != 0 && (mcr_ & UART_MCR_OUT2) != 0;
}

void HostUart::update_irq(bool level) { irq_level_ = level; }

bool HostUart::sample_interrupt() {
  if (!interrupt_armed()) {
    update_irq(false);
    return false;
  }
  data_waiting();  // reads what the device holds and looks at the level
  return irq_level_;
}

}  // namespace tamiro
