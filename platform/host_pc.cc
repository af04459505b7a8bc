#include "platform/host_pc.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/host_clock.h"
#include "platform/host_uart.h"

namespace tamiro {
namespace {

constexpr std::uint16_t kPortBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// Interrupt lines of COM1-COM4 and the order in which the 8259 serves them
// (a lower line first).
constexpr int kPortIrq[4] = {4, 3, 4, 3};
constexpr int kPortsByPriority[4] = {1, 3, 0, 2};

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kPicEoi = 0x20;          // non-specific end of interrupt
constexpr std::uint8_t kPicSpecificEoi = 0x60;  // 0x60 + line
// The mask a PC's BIOS leaves: lines 3, 4, 5 and 7 masked.
constexpr std::uint8_t kPicBootMask = 0xB8;
constexpr std::uint8_t kVectorOfLine0 = 8;

// The BIOS service's time-out for a send or a receive (its default of
// about one second) and how often it looks at the lines meanwhile.
constexpr std::uint64_t kBiosTimeoutNs = 1'000'000'000;
constexpr std::uint64_t kBiosLookNs = 5'000'000;

constexpr std::uint8_t kLsrTimeout = 0x80;      // AH bit 7 of the BIOS service
constexpr std::uint8_t kLsrErrors = 0x1E;       // overrun, parity, framing, break
constexpr std::uint8_t kLsrIdleLine = 0x60;     // THRE and TEMT, nothing received
constexpr std::uint8_t kMsrReadyToSend = 0x30;  // CTS and DSR
constexpr unsigned kRegMcr = 4;
constexpr unsigned kRegLsr = 5;
constexpr unsigned kRegMsr = 6;
constexpr std::uint8_t kMcrDtrRts = 0x03;

// Timer slack of the machine's thread: its sleeps end when they are due.
constexpr unsigned long kTimerSlackNs = 1;

// A deliveries-per-look bound: every delivery needs a new edge, so this
// only guards against a routine that keeps the line bouncing.
constexpr int kMaxDeliveryRounds = 8;

}  // namespace

struct HostPc::Impl {
  explicit Impl(const HostPcOptions& options) {
    for (int i = 0; i < 4; ++i) {
      uarts[i] = std::make_unique<HostUart>(i, options.devices[i], options.lock_wait_ms);
    }
  }

  // The port (0-3) whose registers hold `address`, with the register's offset.
  static int port_of(std::uint16_t address, unsigned& offset) {
    for (int i = 0; i < 4; ++i) {
      if (address >= kPortBases[i] && address < kPortBases[i] + 8) {
        offset = address - kPortBases[i];
        return i;
      }
    }
    return -1;
  }

  // A request on `line` can be taken now: unmasked, no line of the same or a
  // higher priority in service, a routine on its vector.
  bool line_open(int line) const {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    std::uint8_t same_or_higher = static_cast<std::uint8_t>((bit << 1) - 1);
    return (imr & bit) == 0 && (isr & same_or_higher) == 0 &&
           vectors[kVectorOfLine0 + line].routine != nullptr;
  }

  bool may_interrupt() const { return interrupt_flag && !in_interrupt; }

  // Takes the UARTs' rising edges that the 8259 and the flag let through.
  void check_interrupts() {
    if (!may_interrupt()) return;
    for (int round = 0; round < kMaxDeliveryRounds; ++round) {
      bool delivered = false;
      for (int port : kPortsByPriority) {
        HostUart& uart = *uarts[port];
        int line = kPortIrq[port];
        if (!uart.usable() || !uart.interrupt_armed() || !line_open(line)) continue;
        if (!uart.take_interrupt_edge()) continue;
        InterruptHandler handler = vectors[kVectorOfLine0 + line];
        isr |= static_cast<std::uint8_t>(1u << line);
        // The processor clears the flag on entry; the return restores it.
        interrupt_flag = false;
        in_interrupt = true;
        handler.routine(handler.context);
        in_interrupt = false;
        interrupt_flag = true;
        delivered = true;
      }
      if (!delivered) break;
    }
  }

  // Waits until `deadline_ns`, taking interrupts meanwhile when the flag is
  // set; with `want_port` 0-3 it ends early, returning true, once a byte
  // waits on that port.
  bool wait_until(std::uint64_t deadline_ns, int want_port) {
    // A device that reads as ready but gives nothing (a pseudo-terminal
    // whose other end has gone) is left out for the rest of the wait, so
    // the wait sleeps instead of spinning.
    bool dead[4] = {false, false, false, false};
    for (;;) {
      check_interrupts();
      if (want_port >= 0 && uarts[want_port]->buffered()) return true;
      pollfd fds[4];
      int ports[4];
      bool interrupting[4];
      nfds_t count = 0;
      for (int port = 0; port < 4; ++port) {
        HostUart& uart = *uarts[port];
        if (!uart.usable() || dead[port]) continue;
        bool wanted = port == want_port;
        // An interrupt can come only from a line that is down now: one left
        // up by a routine that did not drain the UART gives no new edge.
        bool may_raise = may_interrupt() && uart.interrupt_armed() && line_open(kPortIrq[port]) &&
                         !uart.interrupt_level();
        if (!wanted && !may_raise) continue;
        fds[count] = pollfd{uart.fd(), POLLIN, 0};
        ports[count] = port;
        interrupting[count] = may_raise;
        ++count;
      }
      if (monotonic_now_ns() >= deadline_ns) return false;
      // Bytes below the FIFO's trigger level raise the interrupt at their
      // character time-out: wake up for it.
      std::uint64_t wake_ns = deadline_ns;
      for (nfds_t i = 0; i < count; ++i) {
        std::uint64_t due = interrupting[i] ? uarts[ports[i]]->interrupt_due_ns() : 0;
        if (due != 0 && due < wake_ns) wake_ns = due;
      }
      if (count == 0) {
        sleep_until_ns(deadline_ns);
        return false;
      }
      timespec left = time_left(wake_ns);
      int ready = ::ppoll(fds, count, &left, nullptr);
      if (ready < 0) {
        if (errno == EINTR) continue;
        sleep_until_ns(deadline_ns);
        return false;
      }
      if (ready == 0) {
        if (wake_ns < deadline_ns) continue;  // a character time-out is due
        return false;
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (!uarts[ports[i]]->data_waiting()) dead[ports[i]] = true;
      }
    }
  }

  std::uint16_t status_word(HostUart& uart) {
    std::uint8_t lsr = uart.read(kRegLsr);
    std::uint8_t msr = uart.read(kRegMsr);
    return static_cast<std::uint16_t>((lsr << 8) | msr);
  }

  std::array<std::unique_ptr<HostUart>, 4> uarts;
  std::array<InterruptHandler, 256> vectors{};
  std::uint8_t imr = kPicBootMask;
  std::uint8_t isr = 0;  // lines in service (until their EOI)
  bool interrupt_flag = true;
  bool in_interrupt = false;
  std::string last_error;
  int saved_timer_slack = 0;  // the thread's slack before this machine
  PunctualSleeper sleeper;    // the waits with interrupts disabled (the sender's pacing)
};

HostPc::HostPc(std::filesystem::path root, HostPcOptions options)
    : impl_(std::make_unique<Impl>(options)), files_(std::move(root)) {
  // The sender's 2 ms wait before every byte is deliberate pacing: the
  // kernel's default timer slack (50 us) would add to each of them. The
  // thread that builds the machine runs it; its slack is put back after.
  int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack > 0 && ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0) {
    impl_->saved_timer_slack = slack;
  }
}

HostPc::~HostPc() {
  if (impl_->saved_timer_slack > 0) {
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(impl_->saved_timer_slack), 0, 0, 0);
  }
}

bool HostPc::interrupts_enabled() const { return impl_->interrupt_flag; }

std::uint8_t HostPc::port_in(std::uint16_t address) {
  Impl& pc = *impl_;
  pc.check_interrupts();
  if (address == kPicCommand) {
    // The request register (the 8259's read default): lines whose UART
    // output was last seen up.
    std::uint8_t irr = 0;
    for (int port = 0; port < 4; ++port) {
      if (pc.uarts[port]->interrupt_level()) irr |= static_cast<std::uint8_t>(1u << kPortIrq[port]);
    }
    return irr;
  }
  if (address == kPicMask) return pc.imr;
  unsigned offset = 0;
  int port = Impl::port_of(address, offset);
  if (port < 0) return 0xFF;
  return pc.uarts[port]->read(offset);
}

void HostPc::port_out(std::uint16_t address, std::uint8_t value) {
  Impl& pc = *impl_;
  if (address == kPicCommand) {
    if (value == kPicEoi) {
      // Ends the highest-priority line in service.
      for (int line = 0; line < 8; ++line) {
        if (pc.isr & (1u << line)) {
          pc.isr = static_cast<std::uint8_t>(pc.isr & ~(1u << line));
          break;
        }
      }
    } else if ((value & 0xF8) == kPicSpecificEoi) {
      pc.isr = static_cast<std::uint8_t>(pc.isr & ~(1u << (value & 0x07)));
    }
    // Initialisation and other operation words are not carried out: the
    // controller stays as the BIOS set it up.
  } else if (address == kPicMask) {
    pc.imr = value;
  } else {
    unsigned offset = 0;
    int port = Impl::port_of(address, offset);
    if (port >= 0) pc.uarts[port]->write(offset, value);
  }
  pc.check_interrupts();
}

std::uint16_t HostPc::bios_port_table(int n) {
  if (n < 0 || n > 3) return 0;
  return kPortBases[n];
}

std::uint16_t HostPc::bios_serial(std::uint8_t function, std::uint8_t value, std::uint16_t port) {
  Impl& pc = *impl_;
  pc.check_interrupts();
  // No port, or a device that cannot be had: a line with nothing on it,
  // answered at once (waiting could not change anything).
  if (port > 3 || !pc.uarts[port]->open_device()) {
    switch (function) {
      case 1:
        return static_cast<std::uint16_t>(((kLsrIdleLine | kLsrTimeout) << 8) | value);
      case 2:
        return static_cast<std::uint16_t>((kLsrIdleLine | kLsrTimeout) << 8);
      default:
        return static_cast<std::uint16_t>(kLsrIdleLine << 8);
    }
  }
  HostUart& uart = *pc.uarts[port];
  switch (function) {
    case 0:
      uart.program(value);
      return pc.status_word(uart);
    case 1: {
      // Raises DTR and RTS (the other bits of MCR are left as they are),
      // waits for DSR and CTS, then sends.
      uart.write(kRegMcr, static_cast<std::uint8_t>(uart.read(kRegMcr) | kMcrDtrRts));
      const std::uint64_t deadline = monotonic_now_ns() + kBiosTimeoutNs;
      for (;;) {
        if ((uart.read(kRegMsr) & kMsrReadyToSend) == kMsrReadyToSend) break;
        std::uint64_t now = monotonic_now_ns();
        if (now >= deadline) {
          return static_cast<std::uint16_t>(((uart.read(kRegLsr) | kLsrTimeout) << 8) | value);
        }
        pc.wait_until(now + kBiosLookNs < deadline ? now + kBiosLookNs : deadline, -1);
      }
      bool sent = uart.transmit(value);
      std::uint8_t lsr = uart.read(kRegLsr);
      if (!sent) lsr |= kLsrTimeout;
      return static_cast<std::uint16_t>((lsr << 8) | value);
    }
    case 2: {
      if (!uart.data_waiting()) pc.wait_until(monotonic_now_ns() + kBiosTimeoutNs, port);
      if (!uart.data_waiting()) {
        return static_cast<std::uint16_t>((uart.read(kRegLsr) | kLsrTimeout) << 8);
      }
      std::uint8_t byte = uart.read(0);
      std::uint8_t lsr = uart.read(kRegLsr) & kLsrErrors;
      return static_cast<std::uint16_t>((lsr << 8) | byte);
    }
    case 3:
      return pc.status_word(uart);
    default:
      return 0;
  }
}

bool HostPc::serial_port_usable(int port, std::string& problem) {
  if (port < 0 || port > 3) {
    problem = "port " + std::to_string(port) + ": no such port (COM1 to COM4 are ports 0 to 3)";
    impl_->last_error = problem;
    return false;
  }
  HostUart& uart = *impl_->uarts[port];
  if (uart.open_device()) {
    problem.clear();
    return true;
  }
  problem = uart.problem();
  impl_->last_error = problem;
  return false;
}

InterruptHandler HostPc::get_vector(std::uint8_t vector) { return impl_->vectors[vector]; }

void HostPc::set_vector(std::uint8_t vector, InterruptHandler handler) {
  impl_->vectors[vector] = handler;
}

void HostPc::disable_interrupts() { impl_->interrupt_flag = false; }

void HostPc::enable_interrupts() {
  impl_->interrupt_flag = true;
  impl_->check_interrupts();
}

void HostPc::delay_ms(unsigned ms) {
  delay_until_ns(monotonic_now_ns() + static_cast<std::uint64_t>(ms) * 1'000'000u);
}

void HostPc::delay_until_us(std::uint64_t deadline_us) { delay_until_ns(deadline_us * 1000u); }

void HostPc::delay_until_ns(std::uint64_t deadline_ns) {
  if (impl_->may_interrupt()) {
    impl_->wait_until(deadline_ns, -1);
  } else {
    impl_->sleeper.sleep_until(deadline_ns);
  }
}

std::uint64_t HostPc::wait_for_receive(int port, unsigned ms) {
  Impl& pc = *impl_;
  const std::uint64_t start = monotonic_now_ns();
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(ms) * 1'000'000u;
  if (port < 0 || port > 3 || !pc.uarts[port]->open_device()) {
    sleep_until_ns(deadline);
  } else {
    pc.check_interrupts();
    if (!pc.uarts[port]->data_waiting()) pc.wait_until(deadline, port);
  }
  return (monotonic_now_ns() - start) / 1000u;
}

std::uint64_t HostPc::wait_for_bytes(int port, unsigned ms, std::size_t count) {
  if (count <= 1 || port < 0 || port > 3) return wait_for_receive(port, ms);
  Impl& pc = *impl_;
  const std::uint64_t start = monotonic_now_ns();
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(ms) * 1'000'000u;
  HostUart& uart = *pc.uarts[port];
  if (!uart.open_device()) return wait_for_receive(port, ms);
  pc.check_interrupts();
  if (!uart.data_waiting()) pc.wait_until(deadline, port);
  // No more than the read-ahead holds: what the device's own buffer keeps
  // beyond that is not counted on.
  count = std::min(count, HostUart::kReadAhead);
  const std::size_t waiting = uart.waiting();
  if (waiting > 0 && waiting < count) {
    // The rest arrives one character time apart from now on.
    std::uint64_t until = monotonic_now_ns() + (count - waiting) * uart.character_ns();
    if (until > deadline) until = deadline;
    if (pc.may_interrupt()) {
      pc.wait_until(until, -1);
    } else {
      sleep_until_ns(until);
    }
    uart.data_waiting();
  }
  return (monotonic_now_ns() - start) / 1000u;
}

TimeOfDay HostPc::time_of_day() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

// Rounded up, so that a reading taken after an event is never earlier than
// the event: a deadline counted from it never falls short.
std::uint64_t HostPc::monotonic_us() { return (monotonic_now_ns() + 999u) / 1000u; }

void HostPc::console_print(std::string_view text) { console_.print(text); }
void HostPc::console_clear() { console_.clear(); }
void HostPc::console_wait_key() { console_.wait_key(); }

std::unique_ptr<File> HostPc::open_file(std::string_view name, FileMode mode) {
  std::unique_ptr<File> file = files_.open_file(name, mode);
  if (!file) impl_->last_error = files_.last_error();
  return file;
}

bool HostPc::remove_file(std::string_view name) {
  if (files_.remove_file(name)) return true;
  impl_->last_error = files_.last_error();
  return false;
}

bool HostPc::rename_file(std::string_view from, std::string_view to) {
  if (files_.rename_file(from, to)) return true;
  impl_->last_error = files_.last_error();
  return false;
}

bool HostPc::file_exists(std::string_view name) { return files_.file_exists(name); }

bool HostPc::replace_file(std::string_view name, std::string_view content) {
  if (files_.replace_file(name, content)) return true;
  impl_->last_error = files_.last_error();
  return false;
}

std::string HostPc::last_error() const { return impl_->last_error; }

}  // namespace tamiro
