#include "platform/host/host_pc.h"

#include <algorithm>
#include <utility>

#include "platform/host/host_clock.h"
#include "platform/host/host_port_state.h"
#include "platform/host/host_uart.h"
#include "platform/pc/pc_bios_serial.h"
#include "platform/pc/pc_hardware.h"
#include "platform/pc/pic8259.h"

namespace tamiro {
namespace {

// How often the BIOS service looks at the modem lines while it waits for
// them: the host cannot sleep until a line changes, only until a byte comes.
constexpr std::uint64_t kBiosLookNs = 5'000'000;

// A deliveries-per-look bound: every delivery needs a new edge, so this
// only guards against a routine that keeps the line bouncing.
constexpr int kMaxDeliveries = 8;

}  // namespace

// The machine's bus and clock, which the BIOS serial service runs on as it
// runs on the simulated PC's.
struct HostPc::Impl final : PcBiosSerial::Board {
  explicit Impl(const HostPcOptions& options) {
    for (int i = 0; i < 4; ++i) {
      devices[i] = HostSerialDevice::system_path(options.devices[i]);
      uarts[i] = std::make_unique<HostUart>(i, devices[i], options.lock_wait_ms);
    }
  }

  // The port (0-3) whose registers hold `address`, with the register's offset.
  static int port_of(std::uint16_t address, unsigned& offset) {
    for (int i = 0; i < pc::kComPorts; ++i) {
      const std::uint16_t base = pc::kComBases[i];
      if (address >= base && address < base + pc::kUartRegisters) {
        offset = address - base;
        return i;
      }
    }
    return -1;
  }

  // A request on `line` would be taken now: unmasked, no line of the same
  // or a higher priority in service, a routine on its vector.
  bool line_open(int line) const {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    std::uint8_t same_or_higher = static_cast<std::uint8_t>((bit << 1) - 1);
    return (pic.imr() & bit) == 0 && (pic.isr() & same_or_higher) == 0 &&
           vectors[pic::kFirstVector + line].routine != nullptr;
  }

  bool may_interrupt() const { return interrupt_flag && !in_interrupt; }

  // The interrupt path, step by step: the UARTs' outputs drive the 8259's
  // request lines, the 8259 names the line to serve, and the processor
  // runs that line's routine.
  void check_interrupts() {
    if (!may_interrupt()) return;
    sample_request_lines();
    for (int delivered = 0; delivered < kMaxDeliveries; ++delivered) {
      if (!deliver_one()) break;
      sample_request_lines();
    }
  }

  // Looks at each UART's interrupt output and sets the 8259's request
  // lines from them (COM1 and COM3 share line 4, COM2 and COM4 line 3: a
  // line is up while any of its ports asks). The 8259 latches the edges.
  void sample_request_lines() {
    std::uint8_t levels = 0;
    for (int port = 0; port < pc::kComPorts; ++port) {
      HostUart& uart = *uarts[port];
      if (uart.usable() && uart.sample_interrupt()) {
        levels |= static_cast<std::uint8_t>(1u << pc::kComIrqLines[port]);
      }
    }
    for (int line : pc::kComIrqLines) pic.set_request(line, (levels & (1u << line)) != 0);
  }

  // Runs the routine of the line the 8259 would interrupt with now; false
  // when there is none. A line whose vector is empty stays requested until
  // a routine is installed.
  bool deliver_one() {
    const int line = pic.pending_line();
    if (line < 0) return false;
    const InterruptHandler handler = vectors[pic::kFirstVector + line];
    if (handler.routine == nullptr) return false;
    pic.acknowledge(line);
    // The processor clears the flag on entry; the return restores it.
    interrupt_flag = false;
    in_interrupt = true;
    handler.routine(handler.context);
    in_interrupt = false;
    interrupt_flag = true;
    return true;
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
      HostSerialDevice* devices[4];
      int ports[4];
      bool interrupting[4];
      std::size_t count = 0;
      for (int port = 0; port < 4; ++port) {
        HostUart& uart = *uarts[port];
        if (!uart.usable() || dead[port]) continue;
        bool wanted = port == want_port;
        // An interrupt can come only from a line that is down now: one left
        // up by a routine that did not drain the UART gives no new edge.
        bool may_raise = may_interrupt() && uart.interrupt_armed() &&
                         line_open(pc::kComIrqLines[port]) && !uart.interrupt_level();
        if (!wanted && !may_raise) continue;
        devices[count] = &uart.device();
        ports[count] = port;
        interrupting[count] = may_raise;
        ++count;
      }
      if (monotonic_now_ns() >= deadline_ns) return false;
      // Bytes below the FIFO's trigger level raise the interrupt at their
      // character time-out: wake up for it.
      std::uint64_t wake_ns = deadline_ns;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t due = interrupting[i] ? uarts[ports[i]]->interrupt_due_ns() : 0;
        if (due != 0 && due < wake_ns) wake_ns = due;
      }
      if (count == 0) {
        sleep_until_ns(deadline_ns);
        return false;
      }
      bool readable[4];
      int ready = HostSerialDevice::wait_for_input(devices, readable, count, wake_ns);
      if (ready < 0) {
        sleep_until_ns(deadline_ns);
        return false;
      }
      if (ready == 0) {
        if (wake_ns < deadline_ns) continue;  // a character time-out is due
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        if (!readable[i]) continue;
        if (!uarts[ports[i]]->data_waiting()) dead[ports[i]] = true;
      }
    }
  }

  // PcBiosSerial::Board, and the bus of port_in and port_out.

  // The BIOS lists a port only when its device can be had: one that cannot
  // be opened is an absent port, which the service answers at once with a
  // time-out (waiting could not change anything).
  std::uint16_t port_table(int n) override {
    if (n < 0 || n >= pc::kComPorts || !uarts[n]->open_device()) return 0;
    return pc::kComBases[n];
  }

  std::uint8_t in(std::uint16_t address) override {
    check_interrupts();
    if (address == pic::kCommandPort || address == pic::kMaskPort) {
      sample_request_lines();
      return pic.read(address & 1);
    }
    unsigned offset = 0;
    int port = port_of(address, offset);
    if (port < 0) return 0xFF;  // nothing answers on the bus
    return uarts[port]->read(offset);
  }

  void out(std::uint16_t address, std::uint8_t value) override {
    if (address == pic::kCommandPort || address == pic::kMaskPort) {
      pic.write(address & 1, value);
    } else {
      unsigned offset = 0;
      int port = port_of(address, offset);
      if (port >= 0) uarts[port]->write(offset, value);
    }
    check_interrupts();
  }

  std::uint64_t now_ns() const override { return monotonic_now_ns(); }

  // The service's waits: for a byte on the port it serves, which ends the
  // sleep as it comes, or for a modem line, which is looked at again every
  // kBiosLookNs (a byte already waiting cannot end that sleep).
  void pass_time(std::uint64_t deadline_ns) override {
    const std::uint64_t look = std::min(deadline_ns, monotonic_now_ns() + kBiosLookNs);
    const bool byte_waits = bios_port >= 0 && uarts[bios_port]->buffered();
    wait_until(look, byte_waits ? -1 : bios_port);
  }

  std::array<std::string, 4> devices;  // each port's device as the system names it
  std::array<std::unique_ptr<HostUart>, 4> uarts;
  PcBiosSerial bios{*this};
  int bios_port = -1;  // the port of the BIOS call under way
  Pic8259 pic;         // starts with the mask the BIOS leaves
  std::array<InterruptHandler, 256> vectors{};
  bool interrupt_flag = true;
  bool in_interrupt = false;
  // The machine's last failure, and how many failures its files had then:
  // a write or close of an open file that failed since is the later one.
  void note_failure(std::string text, unsigned file_failures) {
    last_error = std::move(text);
    file_failures_seen = file_failures;
  }
  std::string last_error;
  unsigned file_failures_seen = 0;
  PreciseSleeps precise_sleeps;  // for the thread that builds the machine
  PunctualSleeper sleeper;       // the waits with interrupts disabled (the sender's pacing)
};

HostPc::HostPc(std::filesystem::path root, HostPcOptions options)
    : impl_(std::make_unique<Impl>(options)), files_(std::move(root)) {}

HostPc::~HostPc() = default;

bool HostPc::interrupts_enabled() const { return impl_->interrupt_flag; }

std::uint8_t HostPc::port_in(std::uint16_t address) { return impl_->in(address); }

void HostPc::port_out(std::uint16_t address, std::uint8_t value) { impl_->out(address, value); }

std::uint16_t HostPc::bios_port_table(int n) {
  if (n < 0 || n >= pc::kComPorts) return 0;
  return pc::kComBases[n];
}

std::uint16_t HostPc::bios_serial(std::uint8_t function, std::uint8_t value, std::uint16_t port) {
  Impl& pc = *impl_;
  pc.check_interrupts();
  pc.bios_port = port < pc::kComPorts ? port : -1;
  const std::uint16_t ax = pc.bios.call(function, value, port);
  pc.bios_port = -1;
  return ax;
}

void HostPc::discard_input(int port) {
  if (port < 0 || port > 3) return;
  HostUart& uart = *impl_->uarts[port];
  if (uart.usable()) uart.discard_input();
}

bool HostPc::has_modem_lines(int port) const {
  if (port < 0 || port > 3) return false;
  HostUart& uart = *impl_->uarts[port];
  return uart.usable() && uart.device().has_modem_lines();
}

bool HostPc::serial_port_usable(int port, std::string& problem) {
  if (port < 0 || port > 3) {
    problem = no_such_port_problem(port);
    impl_->note_failure(problem, files_.failures());
    return false;
  }
  HostUart& uart = *impl_->uarts[port];
  if (uart.open_device()) {
    problem.clear();
    return true;
  }
  problem = uart.problem();
  impl_->note_failure(problem, files_.failures());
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

TimeOfDay HostPc::time_of_day() { return local_time_of_day(); }

// Rounded up, so that a reading taken after an event is never earlier than
// the event: a deadline counted from it never falls short.
std::uint64_t HostPc::monotonic_us() { return (monotonic_now_ns() + 999u) / 1000u; }

void HostPc::console_print(std::string_view text) { console_.print(text); }
void HostPc::console_clear() { console_.clear(); }
void HostPc::console_wait_key() { console_.wait_key(); }

std::unique_ptr<File> HostPc::open_file(std::string_view name, FileMode mode) {
  std::unique_ptr<File> file = files_.open_file(name, mode);
  if (!file) impl_->note_failure(files_.last_error(), files_.failures());
  return file;
}

bool HostPc::remove_file(std::string_view name) {
  if (files_.remove_file(name)) return true;
  impl_->note_failure(files_.last_error(), files_.failures());
  return false;
}

bool HostPc::rename_file(std::string_view from, std::string_view to) {
  if (files_.rename_file(from, to)) return true;
  impl_->note_failure(files_.last_error(), files_.failures());
  return false;
}

bool HostPc::file_exists(std::string_view name) { return files_.file_exists(name); }

bool HostPc::replace_file(std::string_view name, std::string_view content) {
  if (files_.replace_file(name, content)) return true;
  impl_->note_failure(files_.last_error(), files_.failures());
  return false;
}

std::unique_ptr<File> HostPc::open_port_state(int port, PortStatePlace place) {
  std::string problem;
  std::unique_ptr<File> file;
  if (port < 0 || port > 3) {
    problem = no_such_port_problem(port);
  } else if (place == PortStatePlace::kFirst) {
    file = open_user_state(port_state_name(impl_->devices[port]), problem);
  } else {
    file = open_second_state(port_state_name(impl_->devices[port]), problem);
  }
  if (!file) {
    impl_->note_failure(problem, files_.failures());
  } else {
    clear_state_warning(port_state_name(impl_->devices[port]));
  }
  return file;
}

bool HostPc::port_state_warning_due(int port) {
  if (port < 0 || port > 3) return true;
  return !mark_state_warning(port_state_name(impl_->devices[port]));
}

std::string HostPc::last_error() const {
  if (files_.failures() != impl_->file_failures_seen) return files_.last_error();
  return impl_->last_error;
}

}  // namespace tamiro
