/*
 * Joins a board, four serial lines and the host's services into one machine that runs in virtual
 * time. The delays and waits here end in Impl::advance_to(), which runs one clock event at a time
 * and delivers interrupts after each, so a byte from a device reaches the UART and its interrupt
 * routine before the next event runs. Register, vector and BIOS calls go to the board in impl_,
 * files to system_. Port numbers count from 0, and calls that reach a line or a state file check
 * them first.
 */
#include "platform/sim/simulated_pc.h"

#include <algorithm>

#include "platform/pc/pc_board.h"
#include "platform/sim/sim_com_port.h"

namespace tamiro {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
constexpr std::uint64_t kMsPerDay = 24ULL * 60 * 60 * 1000;

bool valid_port(int port) { return port >= 0 && port < pc::kComPorts; }

}  // namespace

// The board, with a simulated line on each port and virtual time.
struct SimulatedPc::Impl final : PcBoard {
  explicit Impl(const SimulatedPcOptions& options) {
    for (int i = 0; i < pc::kComPorts; ++i) {
      ports[static_cast<std::size_t>(i)] = std::make_unique<SimComPort>(clock(), uart(i));
      connect_line(i, ports[static_cast<std::size_t>(i)].get());
      if (options.ports_preprogrammed) preprogram(uart(i));
    }
  }
  // The ports are members of Impl and are destroyed before the PcBoard base, so the board must let
  // go of them here.
  ~Impl() override {
    for (int i = 0; i < pc::kComPorts; ++i) connect_line(i, nullptr);
  }

  // As CLOSE_COM of an earlier run leaves a port: 9600 8N1, FIFOs on,
  // DTR, RTS and OUT2 up, no interrupt enabled.
  static void preprogram(Uart16550& u) {
    using namespace uart;
    // DLAB turns the first two registers into the divisor latch: 115200 / 12 gives 9600 baud. The
    // second LCR write clears DLAB, and only then does the last write reach the interrupt enable
    // register, which shares its address with DLM.
    u.write(UART_LCR, UART_LCR_DLAB);
    u.write(UART_DLL, 12);
    u.write(UART_DLM, 0);
    u.write(UART_LCR, UART_LCR_WLEN8);
    u.write(UART_FCR,
            UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT | UART_FCR_TRIGGER_14);
    u.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    u.write(UART_IER, 0);
  }

  // Interrupts already pending are delivered before any event, then again after each one, so a
  // routine sees the virtual time of its cause. The last event may lie before the target, so the
  // clock is set to it at the end.
  void advance_to(std::uint64_t target_ns) {
    deliver_interrupts();
    while (clock().run_next(target_ns)) deliver_interrupts();
    clock().set_now(target_ns);
  }

  // Null for a number out of range and for an absent port. attach() and detach() check only the
  // range, so a device can be plugged into a port that is absent.
  SimComPort* usable_port(int port) {
    if (!valid_port(port) || port_absent(port)) return nullptr;
    return ports[static_cast<std::size_t>(port)].get();
  }

  // PcBiosSerial::Board: the virtual clock.
  std::uint64_t now_ns() const override { return clock().now_ns(); }

  // Goes no further than the next event, so that a waiting loop can test its condition after each
  // one. With an event at 5 ms and a deadline of 20 ms, the clock stops at 5 ms.
  void pass_time(std::uint64_t deadline_ns) override {
    advance_to(std::min(clock().next_event_ns(), deadline_ns));
  }

  std::array<std::unique_ptr<SimComPort>, 4> ports;
};

// The base and impl_ are built before system_ and options_. The base may therefore only bind to
// system_ while it is constructed, and Impl is given the parameter, not the member.
SimulatedPc::SimulatedPc(std::filesystem::path root, SimulatedPcOptions options)
    : MachineOnServices(system_),
      impl_(std::make_unique<Impl>(options)),
      system_(std::move(root)),
      options_(options) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
SimulatedPc::~SimulatedPc() = default;

void SimulatedPc::attach(int port, SerialDevice& device) {
  if (valid_port(port)) impl_->ports[static_cast<std::size_t>(port)]->attach(device);
}

void SimulatedPc::detach(int port) {
  if (valid_port(port)) impl_->ports[static_cast<std::size_t>(port)]->detach();
}

void SimulatedPc::set_port_absent(int port, bool absent) { impl_->set_port_absent(port, absent); }

std::uint64_t SimulatedPc::now_ns() const { return impl_->clock().now_ns(); }

void SimulatedPc::advance_ns(std::uint64_t ns) { impl_->advance_to(impl_->clock().now_ns() + ns); }

bool SimulatedPc::interrupts_enabled() const { return impl_->interrupt_flag(); }

Uart16550& SimulatedPc::uart(int port) { return impl_->uart(port); }

const Pic8259& SimulatedPc::pic() const { return impl_->pic(); }

InterruptHandler SimulatedPc::default_handler() const { return impl_->default_handler(); }

int SimulatedPc::unexpected_interrupts() const { return impl_->unexpected_interrupts(); }

std::uint8_t SimulatedPc::port_in(std::uint16_t address) { return impl_->in(address); }

void SimulatedPc::port_out(std::uint16_t address, std::uint8_t value) {
  impl_->out(address, value);
}

std::uint16_t SimulatedPc::bios_port_table(int n) { return impl_->port_table(n); }

std::uint16_t SimulatedPc::bios_serial(std::uint8_t function, std::uint8_t value,
                                       std::uint16_t port) {
  return impl_->bios_call(function, value, port);
}

bool SimulatedPc::serial_port_usable(int port, std::string& problem) {
  if (!valid_port(port)) {
    problem = no_such_port_problem(port);
    system_.note_failure(problem);
    return false;
  }
  if (impl_->usable_port(port) == nullptr) {
    problem = "COM" + std::to_string(port + 1) + ": porta ausente";
    system_.note_failure(problem);
    return false;
  }
  problem.clear();
  return true;
}

void SimulatedPc::discard_input(int port) {
  if (!valid_port(port)) return;
  if (SimComPort* p = impl_->usable_port(port)) p->uart().discard_received();
}

InterruptHandler SimulatedPc::get_vector(std::uint8_t vector) { return impl_->get_vector(vector); }

void SimulatedPc::set_vector(std::uint8_t vector, InterruptHandler handler) {
  impl_->set_vector(vector, handler);
}

void SimulatedPc::disable_interrupts() { impl_->disable_interrupts(); }

void SimulatedPc::enable_interrupts() { impl_->enable_interrupts(); }

void SimulatedPc::delay_ms(unsigned ms) {
  // kNsPerMs makes the product 64 bits wide: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
  impl_->advance_to(impl_->clock().now_ns() + ms * kNsPerMs);
}

void SimulatedPc::delay_until_us(std::uint64_t deadline_us) {
  const std::uint64_t target = deadline_us * 1000u;
  // A deadline already reached returns at once, without delivering interrupts.
  if (target > impl_->clock().now_ns()) impl_->advance_to(target);
}

// Returns the time waited in whole microseconds, rounded down: a byte that comes in after
// 1,041,667 ns gives 1041. data_ready() is tested after the interrupts of each step have run. An
// unusable port waits out the full time, and with ms at 0 only pending interrupts are delivered.
std::uint64_t SimulatedPc::wait_for_receive(int port, unsigned ms) {
  std::uint64_t start = impl_->clock().now_ns();
  std::uint64_t deadline = start + ms * kNsPerMs;
  SimComPort* p = impl_->usable_port(port);
  impl_->deliver_interrupts();
  while (!(p != nullptr && p->uart().data_ready()) && impl_->clock().now_ns() < deadline) {
    impl_->pass_time(deadline);
  }
  return (impl_->clock().now_ns() - start) / 1000;
}

TimeOfDay SimulatedPc::time_of_day() {
  const TimeOfDay& t = options_.start_time;
  std::uint64_t start_ms =
      ((static_cast<std::uint64_t>(t.hour) * 60 + static_cast<std::uint64_t>(t.minute)) * 60 +
       static_cast<std::uint64_t>(t.second)) *
          1000 +
      static_cast<std::uint64_t>(t.hundredths) * 10;
  // The clock wraps at midnight: a start at 23:59:59.50 is 86,399,500 ms, and 700 ms later the
  // remainder is 200, which reads 00:00:00.20.
  std::uint64_t ms = (start_ms + impl_->clock().now_ns() / kNsPerMs) % kMsPerDay;
  TimeOfDay now;
  now.hundredths = static_cast<int>(ms % 1000 / 10);
  now.second = static_cast<int>(ms / 1000 % 60);
  now.minute = static_cast<int>(ms / 60'000 % 60);
  now.hour = static_cast<int>(ms / 3'600'000);
  return now;
}

// Rounded up, so that a reading taken after an event is never earlier than
// the event (waits inside the BIOS service end between microseconds).
std::uint64_t SimulatedPc::monotonic_us() { return (impl_->clock().now_ns() + 999) / 1000; }

// Text goes to one place only: when it is echoed to the host, console_ stays as it was. The counts
// of clears and key waits rise either way.
void SimulatedPc::console_print(std::string_view text) {
  if (options_.echo_console_to_host) {
    system_.console_print(text);
  } else {
    console_ += text;
  }
}

void SimulatedPc::console_clear() {
  ++screens_cleared_;
  if (options_.echo_console_to_host) system_.console_clear();
}

void SimulatedPc::console_wait_key() {
  ++keys_waited_;
  if (options_.echo_console_to_host) system_.console_wait_key();
}

std::string SimulatedPc::port_state_file(int port) {
  return "Quadros" + std::to_string(port + 1) + ".txx";
}

std::string SimulatedPc::warning_mark(int port) {
  return "Quadros" + std::to_string(port + 1) + ".avs";
}

std::unique_ptr<File> SimulatedPc::open_port_state(int port, PortStatePlace place) {
  if (!valid_port(port)) {
    system_.note_failure(no_such_port_problem(port));
    return nullptr;
  }
  if (place == PortStatePlace::kSecond) {
    system_.note_failure(port_state_file(port) + ": no second place on this machine");
    return nullptr;
  }
  // Made empty when missing; a link, a hard link or anything but a regular
  // file planted under its name is refused, never written through.
  HostFiles& files = system_.files();
  std::unique_ptr<File> file = files.open_own_file(port_state_file(port));
  // Usable again: a later loss is said again.
  if (file && files.file_exists(warning_mark(port))) files.remove_file(warning_mark(port));
  return file;
}

// True the first time, when the mark is made, then false until open_port_state() opens the file
// and removes the mark. The mark is a file, so it outlasts this object. If it cannot be made, the
// warning stays due at each call.
bool SimulatedPc::port_state_warning_due(int port) {
  if (!valid_port(port)) return true;
  const std::string mark = warning_mark(port);
  HostFiles& files = system_.files();
  if (files.file_exists(mark)) return false;
  std::unique_ptr<File> made = files.open_own_file(mark);
  if (made) made->close();
  return true;
}

}  // namespace tamiro
