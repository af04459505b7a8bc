// The PC's board, as both machines have it: the processor's interrupt
// flag, the 256 vectors, the 8259 at 0x20/0x21, the four COM ports' 16550s
// at 0x3F8, 0x2F8, 0x3E8 and 0x2E8, the bus that decodes a port address to
// one of them, the delivery of a UART's interrupt through the 8259 to its
// vector, the event clock the UARTs run on, and the BIOS serial service
// (INT 14h) on all of it.
//
// A machine derives from it and supplies what differs: each port's line
// (connect_line(): the UART's Wiring, a simulated line or a host device),
// how time passes (PcBiosSerial::Board's now_ns and pass_time) and what it
// must do before the bus is used (sync(): the host brings its clock to the
// host's time and its lines' bytes to the UARTs; before_uart_access(): the
// host opens a port's device on its first use and reads its modem lines).
//
// The interrupt path: a UART's request (its INTR gated by OUT2) drives its
// 8259 line (COM1 and COM3 share line 4, COM2 and COM4 line 3: a line is up
// while any of its ports asks); the 8259 latches the rising edge; while the
// flag is set, deliver_interrupts() runs the routine of the line the 8259
// names, with the flag cleared during the call, as the processor would
// between two instructions. Interrupts are delivered after every port_out,
// on enable_interrupts() and when the machine lets time pass. Every vector
// starts with default_handler(), which masks the interrupting line and ends
// the interrupt, as the PC BIOS's handler for unexpected interrupts does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "link/platform.h"
#include "platform/pc/pc_bios_serial.h"
#include "platform/pc/pc_hardware.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/virtual_clock.h"

namespace tamiro {

class PcBoard : public PcBiosSerial::Board {
 public:
  PcBoard();
  ~PcBoard() override;
  PcBoard(const PcBoard&) = delete;
  PcBoard& operator=(const PcBoard&) = delete;

  // The clock the UARTs' events run on (virtual time on the simulated PC,
  // kept at the host's monotonic time on the host).
  VirtualClock& clock() { return clock_; }
  const VirtualClock& clock() const { return clock_; }

  // Wires `line` to COM(port+1)'s UART: what the UART transmits and its
  // modem outputs go there. It must outlive the board or be disconnected;
  // a port without a line loses what it sends.
  void connect_line(int port, Uart16550::Wiring* line);
  Uart16550& uart(int port);
  const Uart16550& uart(int port) const;

  // An absent port is not on the bus: its port table entry is 0, its
  // registers read 0xFF and its interrupt does not reach the 8259.
  bool port_absent(int port) const;
  void set_port_absent(int port, bool absent);

  // The processor's interrupt flag; enabling delivers what is pending.
  bool interrupt_flag() const { return interrupt_flag_; }
  void disable_interrupts() { interrupt_flag_ = false; }
  void enable_interrupts();

  InterruptHandler get_vector(std::uint8_t vector) const { return vectors_[vector]; }
  void set_vector(std::uint8_t vector, InterruptHandler handler) { vectors_[vector] = handler; }
  // The handler every vector holds at the start.
  InterruptHandler default_handler() const;
  // How many interrupts default_handler() has taken.
  int unexpected_interrupts() const { return unexpected_; }
  const Pic8259& pic() const { return pic_; }

  // Runs every interrupt that can be taken now.
  void deliver_interrupts();

  // The BIOS serial service (INT 14h) on this board.
  std::uint16_t bios_call(std::uint8_t function, std::uint8_t value, std::uint16_t port) {
    return bios_.call(function, value, port);
  }

  // PcBiosSerial::Board: the bus. A machine that overrides port_table
  // calls this one for the address.
  std::uint16_t port_table(int n) override;
  std::uint8_t in(std::uint16_t address) override;
  void out(std::uint16_t address, std::uint8_t value) override;

 protected:
  // Called before every bus access and every delivery of interrupts.
  virtual void sync() {}
  // Called before an access to register `offset` of COM(port+1)'s UART.
  virtual void before_uart_access(int /*port*/, int /*offset*/) {}

 private:
  // What a UART drives: its line, and its request to the board.
  struct PortWiring final : Uart16550::Wiring {
    PcBoard* board = nullptr;
    int port = 0;
    Uart16550::Wiring* line = nullptr;
    void transmit(std::uint8_t byte) override;
    bool paces_transmit() const override;
    void receiver_cleared() override;
    void modem_outputs(bool dtr, bool rts) override;
    void line_changed() override;
    void interrupt(bool level) override;
  };

  static void unexpected_interrupt(void* context);
  // A line's request is the OR of the present ports wired to it.
  void update_irq_line(int line);
  // The port (0-3) whose registers hold `address`, with the register's offset.
  int port_of(std::uint16_t address, int& offset) const;

  // Declared first: the UARTs' pending events live in the clock.
  VirtualClock clock_;
  Pic8259 pic_;  // starts with the mask the BIOS leaves
  std::array<PortWiring, pc::kComPorts> wiring_{};
  std::array<std::unique_ptr<Uart16550>, pc::kComPorts> uarts_;
  std::array<bool, pc::kComPorts> absent_{};
  std::array<InterruptHandler, 256> vectors_{};
  bool interrupt_flag_ = true;
  int unexpected_ = 0;
  PcBiosSerial bios_{*this};
};

}  // namespace tamiro
