#include "platform/pc/pc_board.h"

namespace tamiro {
namespace {

bool valid_port(int port) { return port >= 0 && port < pc::kComPorts; }

// Deliveries in one go at most: each needs a new edge at the 8259, so this
// only bounds a routine that keeps its line bouncing; the rest comes at the
// next delivery.
constexpr int kMaxDeliveries = 64;

}  // namespace

PcBoard::PcBoard() {
  for (int port = 0; port < pc::kComPorts; ++port) {
    PortWiring& wiring = wiring_[static_cast<std::size_t>(port)];
    wiring.board = this;
    wiring.port = port;
    uarts_[static_cast<std::size_t>(port)] = std::make_unique<Uart16550>(clock_, wiring);
  }
  vectors_.fill(default_handler());
}

PcBoard::~PcBoard() = default;

void PcBoard::connect_line(int port, Uart16550::Wiring* line) {
  if (valid_port(port)) wiring_[static_cast<std::size_t>(port)].line = line;
}

Uart16550& PcBoard::uart(int port) { return *uarts_.at(static_cast<std::size_t>(port)); }

const Uart16550& PcBoard::uart(int port) const {
  return *uarts_.at(static_cast<std::size_t>(port));
}

bool PcBoard::port_absent(int port) const {
  return !valid_port(port) || absent_[static_cast<std::size_t>(port)];
}

void PcBoard::set_port_absent(int port, bool absent) {
  if (!valid_port(port)) return;
  absent_[static_cast<std::size_t>(port)] = absent;
  update_irq_line(pc::kComIrqLines[static_cast<std::size_t>(port)]);
}

void PcBoard::enable_interrupts() {
  interrupt_flag_ = true;
  deliver_interrupts();
}

InterruptHandler PcBoard::default_handler() const {
  return InterruptHandler{&unexpected_interrupt, const_cast<PcBoard*>(this)};
}

// The PC BIOS's handler for an interrupt nobody installed a routine for:
// it masks the lines in service and ends the interrupt.
void PcBoard::unexpected_interrupt(void* context) {
  auto* self = static_cast<PcBoard*>(context);
  ++self->unexpected_;
  self->out(pic::kCommandPort, pic::kOcw3ReadIsr);
  const std::uint8_t in_service = self->in(pic::kCommandPort);
  self->out(pic::kCommandPort, pic::kOcw3ReadIrr);
  self->out(pic::kMaskPort, static_cast<std::uint8_t>(self->in(pic::kMaskPort) | in_service));
  self->out(pic::kCommandPort, pic::kNonSpecificEoi);
}

void PcBoard::deliver_interrupts() {
  if (!interrupt_flag_) return;
  sync();
  for (int delivered = 0; delivered < kMaxDeliveries && interrupt_flag_; ++delivered) {
    const int line = pic_.pending_line();
    if (line < 0) return;
    pic_.acknowledge(line);
    const InterruptHandler handler = vectors_[static_cast<std::size_t>(pic::kFirstVector + line)];
    // The processor clears the flag on entry; the return restores the
    // flags it saved.
    interrupt_flag_ = false;
    if (handler.routine != nullptr) handler.routine(handler.context);
    interrupt_flag_ = true;
  }
}

void PcBoard::update_irq_line(int line) {
  bool level = false;
  for (int port = 0; port < pc::kComPorts; ++port) {
    if (pc::kComIrqLines[static_cast<std::size_t>(port)] == line && !port_absent(port) &&
        uart(port).interrupt_request()) {
      level = true;
    }
  }
  pic_.set_request(line, level);
}

int PcBoard::port_of(std::uint16_t address, int& offset) const {
  for (int port = 0; port < pc::kComPorts; ++port) {
    const std::uint16_t base = pc::kComBases[static_cast<std::size_t>(port)];
    if (!port_absent(port) && address >= base && address < base + pc::kUartRegisters) {
      offset = address - base;
      return port;
    }
  }
  return -1;
}

std::uint16_t PcBoard::port_table(int n) {
  return port_absent(n) ? 0 : pc::kComBases[static_cast<std::size_t>(n)];
}

std::uint8_t PcBoard::in(std::uint16_t address) {
  // An interrupt due now is taken before the access, as between two of
  // the processor's instructions (deliver_interrupts syncs first).
  if (interrupt_flag_) {
    deliver_interrupts();
  } else {
    sync();
  }
  if (address == pic::kCommandPort || address == pic::kMaskPort) return pic_.read(address & 1);
  int offset = 0;
  const int port = port_of(address, offset);
  if (port < 0) return 0xFF;  // nothing answers on the bus
  before_uart_access(port, offset);
  return uart(port).read(offset);
}

void PcBoard::out(std::uint16_t address, std::uint8_t value) {
  sync();
  int offset = 0;
  if (address == pic::kCommandPort || address == pic::kMaskPort) {
    pic_.write(address & 1, value);
  } else if (const int port = port_of(address, offset); port >= 0) {
    before_uart_access(port, offset);
    uart(port).write(offset, value);
  }
  deliver_interrupts();
}

bool PcBoard::PortWiring::paces_transmit() const {
  return line == nullptr || line->paces_transmit();
}

void PcBoard::PortWiring::receiver_cleared() {
  if (line != nullptr) line->receiver_cleared();
}

void PcBoard::PortWiring::transmit(std::uint8_t byte) {
  if (line != nullptr) line->transmit(byte);
}

void PcBoard::PortWiring::modem_outputs(bool dtr, bool rts) {
  if (line != nullptr) line->modem_outputs(dtr, rts);
}

void PcBoard::PortWiring::line_changed() {
  if (line != nullptr) line->line_changed();
}

void PcBoard::PortWiring::interrupt(bool) {
  board->update_irq_line(pc::kComIrqLines[static_cast<std::size_t>(port)]);
}

}  // namespace tamiro
