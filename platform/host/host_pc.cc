#include "platform/host/host_pc.h"

#include <algorithm>
#include <utility>

#include "platform/host/host_clock.h"
#include "platform/host/host_line.h"
#include "platform/pc/pc_board.h"

namespace tamiro {
namespace {

// How often the BIOS service looks at the modem lines while it waits for
// them: the host cannot sleep until a line changes, only until a byte comes.
constexpr std::uint64_t kBiosLookNs = 5'000'000;

}  // namespace

// The board, with a host device behind each port's UART and a clock kept
// at the host's monotonic time.
struct HostPc::Impl final : PcBoard {
  explicit Impl(const HostPcOptions& options) {
    for (int i = 0; i < pc::kComPorts; ++i) {
      const auto n = static_cast<std::size_t>(i);
      devices[n] = HostSerialDevice::system_path(options.devices[n]);
      lines[n] = std::make_unique<HostLine>(i, devices[n], options.lock_wait_ms, uart(i));
      connect_line(i, lines[n].get());
    }
  }
  ~Impl() override {
    for (int i = 0; i < pc::kComPorts; ++i) connect_line(i, nullptr);
  }

  HostLine& line(int port) { return *lines[static_cast<std::size_t>(port)]; }

  // Takes what interrupts are due, then tells whether a byte waits in the
  // port's UART, reading its device first when nothing is ahead.
  bool data_now(int port) {
    deliver_interrupts();
    sync();
    HostLine& l = line(port);
    if (l.read_ahead_empty()) l.read_device();
    return uart(port).data_ready();
  }

  // The UART's receive interrupt can reach the processor: IER's received
  // data bit and OUT2 are up and the flag is set.
  bool receive_interrupt_armed(int port) {
    const Uart16550State& s = uart(port).state();
    return interrupt_flag() && (s.ier & uart::UART_IER_RDI) != 0 &&
           (s.mcr & uart::UART_MCR_OUT2) != 0;
  }

  // The clock to the host's time, running the UARTs' events due on the way
  // (a byte's stop bit, a character time-out), and each line's bytes on to
  // its UART. A port whose receive interrupt is armed is read from its
  // device too, so that its bytes raise the interrupt as they would on a
  // wire; the others' devices are read when their data is looked at.
  void sync() override {
    const std::uint64_t now = monotonic_now_ns();
    while (clock().run_next(now)) {
    }
    clock().set_now(now);
    for (int port = 0; port < pc::kComPorts; ++port) {
      HostLine& l = line(port);
      if (!l.usable()) continue;
      if (receive_interrupt_armed(port) && l.read_ahead_empty() &&
          uart(port).received_count() == 0) {
        l.read_device();
      } else {
        l.feed();
      }
    }
  }

  // A port's device is opened at the first access to its registers; reads
  // of the registers that show received data look at the device first, and
  // MSR reads its modem lines.
  void before_uart_access(int port, int offset) override {
    HostLine& l = line(port);
    if (!l.open()) return;
    switch (offset) {
      case uart::UART_RX:
      case uart::UART_IIR:
      case uart::UART_LSR:
        if (l.worth_reading(clock().now_ns())) l.read_device();
        break;
      case uart::UART_MSR:
        l.read_modem_lines();
        break;
      default:
        break;
    }
  }

  // Waits until `deadline_ns`, taking interrupts meanwhile when the flag is
  // set; with `want_port` 0-3 it ends early, returning true, once a byte
  // waits in that port's UART.
  bool wait_until(std::uint64_t deadline_ns, int want_port) {
    // A device that reads as ready but gives nothing (a pseudo-terminal
    // whose other end has gone) is left out for the rest of the wait, so
    // the wait sleeps instead of spinning.
    bool dead[pc::kComPorts] = {false, false, false, false};
    for (;;) {
      deliver_interrupts();
      if (!interrupt_flag()) sync();
      if (want_port >= 0 && uart(want_port).data_ready()) return true;
      HostSerialDevice* watched[pc::kComPorts];
      int ports[pc::kComPorts];
      std::size_t count = 0;
      for (int port = 0; port < pc::kComPorts; ++port) {
        HostLine& l = line(port);
        if (!l.usable() || dead[port] || l.read_ahead_full()) continue;
        // An interrupt can come only from a UART whose request is down now:
        // one left up by a routine that did not drain it gives no new edge.
        const bool may_raise = receive_interrupt_armed(port) && !uart(port).interrupt_request();
        if (port != want_port && !may_raise) continue;
        watched[count] = &l.device();
        ports[count] = port;
        ++count;
      }
      const std::uint64_t now = monotonic_now_ns();
      if (now >= deadline_ns) return false;
      // The UARTs' own events (a character time-out, a byte's stop bit)
      // end the sleep too.
      const std::uint64_t wake_ns = std::min(deadline_ns, clock().next_event_ns());
      if (count == 0) {
        sleep_until_ns(wake_ns);
        continue;
      }
      bool readable[pc::kComPorts];
      const int ready = HostSerialDevice::wait_for_input(watched, readable, count, wake_ns);
      if (ready < 0) {
        sleep_until_ns(deadline_ns);
        return false;
      }
      for (std::size_t i = 0; i < count; ++i) {
        if (readable[i] && !line(ports[i]).read_device()) dead[ports[i]] = true;
      }
    }
  }

  // PcBiosSerial::Board

  // The BIOS lists a port only when its device can be had: one that cannot
  // be opened is an absent port, which the service answers at once with a
  // time-out (waiting could not change anything).
  std::uint16_t port_table(int n) override {
    if (n < 0 || n >= pc::kComPorts || !line(n).open()) return 0;
    return PcBoard::port_table(n);
  }

  std::uint64_t now_ns() const override { return monotonic_now_ns(); }

  // The service's waits: for a byte on the port it serves, which ends the
  // sleep as it comes, or for a modem line, which is looked at again every
  // kBiosLookNs (a byte already waiting cannot end that sleep).
  void pass_time(std::uint64_t deadline_ns) override {
    const std::uint64_t look = std::min(deadline_ns, monotonic_now_ns() + kBiosLookNs);
    const bool byte_waits = bios_port >= 0 && uart(bios_port).data_ready();
    wait_until(look, byte_waits ? -1 : bios_port);
  }

  std::array<std::string, 4> devices;  // each port's device as the system names it
  std::array<std::unique_ptr<HostLine>, 4> lines;
  int bios_port = -1;            // the port of the BIOS call under way
  PreciseSleeps precise_sleeps;  // for the thread that builds the machine
  PunctualSleeper sleeper;       // the waits with interrupts disabled (the sender's pacing)
};

HostPc::HostPc(std::filesystem::path root, HostPcOptions options)
    : MachineOnServices(system_),
      impl_(std::make_unique<Impl>(options)),
      system_(std::move(root), impl_->devices) {}

HostPc::~HostPc() = default;

bool HostPc::interrupts_enabled() const { return impl_->interrupt_flag(); }

InterruptHandler HostPc::default_handler() const { return impl_->default_handler(); }

std::uint8_t HostPc::port_in(std::uint16_t address) { return impl_->in(address); }

void HostPc::port_out(std::uint16_t address, std::uint8_t value) { impl_->out(address, value); }

std::uint16_t HostPc::bios_port_table(int n) {
  if (n < 0 || n >= pc::kComPorts) return 0;
  return pc::kComBases[n];
}

std::uint16_t HostPc::bios_serial(std::uint8_t function, std::uint8_t value, std::uint16_t port) {
  Impl& pc = *impl_;
  pc.deliver_interrupts();
  pc.bios_port = port < pc::kComPorts ? port : -1;
  const std::uint16_t ax = pc.bios_call(function, value, port);
  pc.bios_port = -1;
  return ax;
}

void HostPc::discard_input(int port) {
  if (port < 0 || port > 3) return;
  HostLine& line = impl_->line(port);
  if (line.usable()) line.discard_input();
}

bool HostPc::has_modem_lines(int port) const {
  if (port < 0 || port > 3) return false;
  HostLine& line = impl_->line(port);
  return line.usable() && line.device().has_modem_lines();
}

bool HostPc::serial_port_usable(int port, std::string& problem) {
  if (port < 0 || port > 3) {
    problem = no_such_port_problem(port);
    system_.note_failure(problem);
    return false;
  }
  HostLine& line = impl_->line(port);
  if (line.open()) {
    problem.clear();
    return true;
  }
  problem = line.problem();
  system_.note_failure(problem);
  return false;
}

InterruptHandler HostPc::get_vector(std::uint8_t vector) { return impl_->get_vector(vector); }

void HostPc::set_vector(std::uint8_t vector, InterruptHandler handler) {
  impl_->set_vector(vector, handler);
}

void HostPc::disable_interrupts() { impl_->disable_interrupts(); }

void HostPc::enable_interrupts() { impl_->enable_interrupts(); }

void HostPc::delay_ms(unsigned ms) {
  delay_until_ns(monotonic_now_ns() + static_cast<std::uint64_t>(ms) * 1'000'000u);
}

void HostPc::delay_until_us(std::uint64_t deadline_us) { delay_until_ns(deadline_us * 1000u); }

void HostPc::delay_until_ns(std::uint64_t deadline_ns) {
  if (impl_->interrupt_flag()) {
    impl_->wait_until(deadline_ns, -1);
  } else {
    impl_->sleeper.sleep_until(deadline_ns);
  }
}

std::uint64_t HostPc::wait_for_receive(int port, unsigned ms) {
  Impl& pc = *impl_;
  const std::uint64_t start = monotonic_now_ns();
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(ms) * 1'000'000u;
  if (port < 0 || port > 3 || !pc.line(port).open()) {
    sleep_until_ns(deadline);
  } else if (!pc.data_now(port)) {
    pc.wait_until(deadline, port);
  }
  return (monotonic_now_ns() - start) / 1000u;
}

std::uint64_t HostPc::wait_for_bytes(int port, unsigned ms, std::size_t count) {
  if (count <= 1 || port < 0 || port > 3) return wait_for_receive(port, ms);
  Impl& pc = *impl_;
  const std::uint64_t start = monotonic_now_ns();
  const std::uint64_t deadline = start + static_cast<std::uint64_t>(ms) * 1'000'000u;
  HostLine& line = pc.line(port);
  if (!line.open()) return wait_for_receive(port, ms);
  if (!pc.data_now(port)) pc.wait_until(deadline, port);
  // No more than the read-ahead holds: what the device's own buffer keeps
  // beyond that is not counted on.
  count = std::min(count, HostLine::kReadAhead);
  line.read_device();
  const std::size_t waiting = line.waiting();
  if (waiting > 0 && waiting < count) {
    // The rest arrives one character time apart from now on.
    std::uint64_t until =
        monotonic_now_ns() + (count - waiting) * pc.uart(port).character_time_ns();
    if (until > deadline) until = deadline;
    if (pc.interrupt_flag()) {
      pc.wait_until(until, -1);
    } else {
      sleep_until_ns(until);
    }
    line.read_device();
  }
  return (monotonic_now_ns() - start) / 1000u;
}

}  // namespace tamiro
