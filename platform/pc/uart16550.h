// A register-level 8250/16550A UART, as on a PC's COM port: the one model
// of the chip both machines use (the simulated PC's line, a host device).
//
// The chip is reached through read(offset) and write(offset, value), offset
// 0-7 from its base address, with the divisor latch banked over offsets 0
// and 1 while LCR bit 7 is set. It runs on its machine's event clock
// (platform/pc/virtual_clock.h; on the host a clock kept at the host's
// monotonic time): a transmitted byte leaves the shift register one
// character time after it entered it (start, data, parity and stop bits at
// the programmed rate of 115200 / divisor baud), and the far end's bytes
// are handed in with receive_from_line() when their stop bit has arrived.
//
// What leaves the chip goes through its Wiring, which is its line: the
// byte whose stop bit has left, the DTR/RTS outputs, a new speed or
// framing, a receiver cleared by FCR, and the interrupt request as the PC
// board sees it (the chip's INTR gated by OUT2, which is how a PC wires
// it). The far end's modem lines come in through set_modem_inputs(). A
// line may take bytes at once instead of at the programmed rate (a host
// device, Wiring::paces_transmit).
//
// With the FIFOs on, the receive interrupt comes when the FIFO holds the
// trigger level (1, 4, 8 or 14 bytes), or with the character time-out when
// bytes have waited four character times with none received or read (as on
// the chip, whatever the trigger level; IIR then names the time-out). A byte
// that finds the FIFO full is lost and sets the overrun bit; with the FIFOs
// off a byte not read in time is overwritten by the next, as on the 8250.
//
// The register bit names are the chip's, as constants in tamiro::uart
// (platform/pc/pc_hardware.h).
// Departures from the datasheet are commented where they are made.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/pc_hardware.h"
#include "platform/pc/virtual_clock.h"

namespace tamiro {
// A 16-byte FIFO of the chip (receive or transmit).
struct UartFifo {
  std::array<std::uint8_t, uart::kFifoSize> bytes{};
  int head = 0;
  int count = 0;

  bool empty() const { return count == 0; }
  bool full() const { return count == uart::kFifoSize; }
  void push(std::uint8_t b) {
    bytes[static_cast<std::size_t>((head + count) % uart::kFifoSize)] = b;
    ++count;
  }
  std::uint8_t pop() {
    std::uint8_t b = bytes[static_cast<std::size_t>(head)];
    head = (head + 1) % uart::kFifoSize;
    --count;
    return b;
  }
  void clear() { head = count = 0; }
};

// The chip's registers, and the hidden state behind them.
struct Uart16550State {
  std::uint16_t divider = 0;  // divisor latch DLM:DLL
  std::uint8_t rbr = 0;       // receive buffer: the last byte taken from the receiver
  std::uint8_t thr = 0;       // transmit holding register (FIFOs off)
  std::uint8_t ier = 0;
  std::uint8_t iir = 0;
  std::uint8_t fcr = 0;  // as last written, minus the self-clearing bits
  std::uint8_t lcr = 0;
  std::uint8_t mcr = 0;
  std::uint8_t lsr = 0;
  std::uint8_t msr = 0;
  std::uint8_t scr = 0;

  // Hidden state.
  UartFifo rx_fifo;               // receive FIFO (FIFOs on)
  UartFifo tx_fifo;               // transmit FIFO (FIFOs on)
  std::uint8_t tsr = 0;           // transmit shift register
  bool tsr_busy = false;          // a byte is being shifted out
  bool thr_full = false;          // the holding register waits for the shifter (FIFOs off)
  bool thr_ipending = false;      // a THRE interrupt is latched (cleared by IIR read or THR write)
  bool timeout_ipending = false;  // the character time-out has fired
  int rx_trigger = 1;             // receive FIFO trigger level, in bytes
  // The far end's modem lines as they come in on the connector.
  bool line_cts = false;
  bool line_dsr = false;
  bool line_ri = false;
  bool line_dcd = false;
  bool irq_level = false;  // the interrupt request as the board sees it
};

class Uart16550 {
 public:
  // What the chip drives outside itself.
  class Wiring {
   public:
    virtual ~Wiring() = default;
    // A byte's stop bit has left the transmitter.
    virtual void transmit(std::uint8_t byte) = 0;
    // False for a line that takes each byte at once (a host device, whose
    // system's own UART paces the wire): the transmitter then hands a byte
    // on as it is written, and THRE and TEMT stay up. True for a line the
    // model paces: a byte is on it one character time after the shifter
    // took it.
    virtual bool paces_transmit() const { return true; }
    // FCR cleared the receiver: a line holding bytes ahead of it drops them
    // too.
    virtual void receiver_cleared() {}
    // The speed (divisor) or the framing (LCR's word length, stop bits and
    // parity) changed while the divisor latch is closed; read them from
    // state() and character_time_ns().
    virtual void line_changed() {}
    // The DTR or RTS output changed.
    virtual void modem_outputs(bool dtr, bool rts) = 0;
    // The interrupt request changed (INTR and OUT2).
    virtual void interrupt(bool level) = 0;
  };

  // The clock and the wiring must outlive the chip. Starts in the power-on
  // state of reset().
  Uart16550(VirtualClock& clock, Wiring& wiring);
  ~Uart16550();
  Uart16550(const Uart16550&) = delete;
  Uart16550& operator=(const Uart16550&) = delete;

  // Master reset: the chip's power-on state.
  void reset();

  std::uint8_t read(int offset);
  void write(int offset, std::uint8_t value);

  // A byte from the far end has arrived (its stop bit is in).
  void receive_from_line(std::uint8_t byte);
  // Drops what was received and not read, as FCR bit 1 does, in either
  // mode (the 8250 mode's holding register included). Not a register
  // access: the platform's discard of pending input.
  void discard_received();
  // The far end's CTS, DSR, RI and DCD.
  void set_modem_inputs(bool cts, bool dsr, bool ri, bool dcd);

  // One character's time on the line at the programmed rate and framing.
  std::uint64_t character_time_ns() const;
  // LSR bit 0, read without the side effects of reading LSR.
  bool data_ready() const { return (s_.lsr & uart::UART_LSR_DR) != 0; }
  // Received bytes not yet read through RBR (no register access).
  std::size_t received_count() const;
  // A byte from the line would be kept: the FIFO below its 16 bytes, or
  // with the FIFOs off the holding register empty. In loopback the
  // receiver is cut off from the line.
  bool receiver_has_room() const;
  bool interrupt_request() const { return s_.irq_level; }
  bool dtr_output() const;
  bool rts_output() const;
  const Uart16550State& state() const { return s_; }

 private:
  bool fifo_enabled() const { return (s_.fcr & uart::UART_FCR_ENABLE_FIFO) != 0; }
  std::uint8_t word_mask() const;
  void update_irq();
  void update_msr();
  void set_divider(std::uint16_t divider);
  void write_lcr(std::uint8_t value);
  void notify_modem_outputs(bool old_dtr, bool old_rts);
  void receive_byte(std::uint8_t byte);
  std::uint8_t read_rbr();
  void write_thr(std::uint8_t value);
  void write_fcr(std::uint8_t value);
  void start_transmit();
  void transmit_done();
  void restart_timeout();
  void clear_receiver();
  void clear_transmitter();

  VirtualClock& clock_;
  Wiring& wiring_;
  Uart16550State s_;
  bool line_pending_ = false;             // a divisor or framing change the line has not heard of
  VirtualClock::EventId transmit_event_;  // the shift register's byte is done
  VirtualClock::EventId timeout_event_;   // the character time-out
};

}  // namespace tamiro
