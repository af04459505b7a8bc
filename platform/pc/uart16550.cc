#include "platform/pc/uart16550.h"

namespace tamiro {

using namespace uart;

Uart16550::Uart16550(VirtualClock& clock, Wiring& wiring) : clock_(clock), wiring_(wiring) {
  reset();
}

Uart16550::~Uart16550() {
  clock_.cancel(transmit_event_);
  clock_.cancel(timeout_event_);
}

void Uart16550::reset() {
  clock_.cancel(transmit_event_);
  clock_.cancel(timeout_event_);
  Uart16550State fresh;
  // The far end's lines are not the chip's to reset.
  fresh.line_cts = s_.line_cts;
  fresh.line_dsr = s_.line_dsr;
  fresh.line_ri = s_.line_ri;
  fresh.line_dcd = s_.line_dcd;
  bool old_dtr = dtr_output();
  bool old_rts = rts_output();
  bool old_irq = s_.irq_level;
  s_ = fresh;
  line_pending_ = false;
  s_.ier = 0;                              // no interrupt enabled
  s_.iir = UART_IIR_NO_INT;                // none pending
  s_.fcr = 0;                              // FIFOs off (8250 mode)
  s_.lcr = 0;                              // 5 data bits, 1 stop bit, no parity, DLAB 0
  s_.mcr = 0;                              // DTR, RTS, OUT1, OUT2 inactive; no loopback
  s_.lsr = UART_LSR_THRE | UART_LSR_TEMT;  // transmitter empty
  s_.msr = 0;                              // deltas clear; bits 4-7 follow the inputs below
  s_.scr = 0;                              // not reset by the chip; 0 here
  s_.divider = 12;                         // not reset by the chip; 9600 baud here
  s_.rx_trigger = 1;
  update_msr();
  s_.msr &= static_cast<std::uint8_t>(~UART_MSR_ANY_DELTA);
  notify_modem_outputs(old_dtr, old_rts);
  s_.irq_level = old_irq;
  update_irq();
}

// --- Registers -----------------------------------------------------------------

std::uint8_t Uart16550::read(int offset) {
  switch (offset & 7) {
    case UART_RX:
      if (s_.lcr & UART_LCR_DLAB) return static_cast<std::uint8_t>(s_.divider & 0xFF);
      return read_rbr();
    case UART_IER:
      if (s_.lcr & UART_LCR_DLAB) return static_cast<std::uint8_t>(s_.divider >> 8);
      return s_.ier;
    case UART_IIR: {
      std::uint8_t ret = s_.iir;
      // Reading IIR while it names the THRE interrupt clears that interrupt.
      if ((ret & 0x0F) == UART_IIR_THRI) {
        s_.thr_ipending = false;
        update_irq();
      }
      return ret;
    }
    case UART_LCR:
      return s_.lcr;
    case UART_MCR:
      return s_.mcr;
    case UART_LSR: {
      std::uint8_t ret = s_.lsr;
      // Reading LSR clears the error bits (and with them the RLSI interrupt).
      if (s_.lsr & (UART_LSR_INT_ANY | UART_LSR_FIFOE)) {
        s_.lsr &= static_cast<std::uint8_t>(~(UART_LSR_INT_ANY | UART_LSR_FIFOE));
        update_irq();
      }
      return ret;
    }
    case UART_MSR: {
      std::uint8_t ret = s_.msr;
      // Reading MSR clears the deltas (and with them the MSI interrupt).
      if (s_.msr & UART_MSR_ANY_DELTA) {
        s_.msr &= static_cast<std::uint8_t>(~UART_MSR_ANY_DELTA);
        update_irq();
      }
      return ret;
    }
    default:  // UART_SCR
      return s_.scr;
  }
}

void Uart16550::write(int offset, std::uint8_t value) {
  switch (offset & 7) {
    case UART_TX:
      if (s_.lcr & UART_LCR_DLAB) {
        set_divider(static_cast<std::uint16_t>((s_.divider & 0xFF00) | value));
      } else {
        write_thr(value);
      }
      break;
    case UART_IER:
      if (s_.lcr & UART_LCR_DLAB) {
        set_divider(static_cast<std::uint16_t>((s_.divider & 0x00FF) | (value << 8)));
      } else {
        std::uint8_t changed = static_cast<std::uint8_t>((s_.ier ^ value) & 0x0F);
        s_.ier = value & 0x0F;
        // Enabling the THRE interrupt while the holding register is empty
        // raises it at once.
        if (changed & UART_IER_THRI) {
          s_.thr_ipending = (s_.ier & UART_IER_THRI) && (s_.lsr & UART_LSR_THRE);
        }
        update_irq();
      }
      break;
    case UART_FCR:
      write_fcr(value);
      break;
    case UART_LCR:
      write_lcr(value);
      break;
    case UART_MCR: {
      bool old_dtr = dtr_output();
      bool old_rts = rts_output();
      s_.mcr = value & 0x1F;
      notify_modem_outputs(old_dtr, old_rts);
      update_msr();  // loopback feeds MCR into MSR
      update_irq();  // OUT2 and loopback gate the interrupt request
      break;
    }
    case UART_LSR:
    case UART_MSR:
      // Writable for factory tests only on the chip; writes are ignored here.
      break;
    default:  // UART_SCR
      s_.scr = value;
      break;
  }
}

// The line hears of a new divisor or framing once the latch is closed: the
// usual sequence opens the latch with a framing of all zero bits, writes
// the divisor, then the framing.
void Uart16550::set_divider(std::uint16_t divider) {
  if (divider == s_.divider) return;
  s_.divider = divider;
  line_pending_ = true;
}

void Uart16550::write_lcr(std::uint8_t value) {
  // The break bit (SBC) is kept but nothing models a break on the line.
  constexpr std::uint8_t kFraming =
      UART_LCR_WLEN_MASK | UART_LCR_STOP | UART_LCR_PARITY | UART_LCR_EPAR | UART_LCR_SPAR;
  if ((s_.lcr ^ value) & kFraming) line_pending_ = true;
  s_.lcr = value;
  if (line_pending_ && !(s_.lcr & UART_LCR_DLAB)) {
    line_pending_ = false;
    wiring_.line_changed();
  }
}

// --- Receiver ------------------------------------------------------------------

std::uint8_t Uart16550::word_mask() const {
  return static_cast<std::uint8_t>(0xFF >> (3 - (s_.lcr & UART_LCR_WLEN_MASK)));
}

std::size_t Uart16550::received_count() const {
  if (fifo_enabled()) return static_cast<std::size_t>(s_.rx_fifo.count);
  return data_ready() ? 1 : 0;
}

bool Uart16550::receiver_has_room() const {
  if (s_.mcr & UART_MCR_LOOP) return false;
  return fifo_enabled() ? !s_.rx_fifo.full() : !data_ready();
}

void Uart16550::receive_from_line(std::uint8_t byte) {
  // In loopback the serial input is cut off from the connector.
  if (s_.mcr & UART_MCR_LOOP) return;
  receive_byte(byte);
}

void Uart16550::receive_byte(std::uint8_t byte) {
  // Only the programmed word length is assembled (the far end is taken to
  // use the programmed rate, parity and stop bits).
  byte &= word_mask();
  if (fifo_enabled()) {
    if (s_.rx_fifo.full()) {
      // The byte in the shift register is lost; the FIFO keeps its bytes.
      s_.lsr |= UART_LSR_OE;
    } else {
      s_.rx_fifo.push(byte);
    }
    restart_timeout();
  } else {
    // 8250 mode: a byte not read in time is overwritten by the next one.
    if (s_.lsr & UART_LSR_DR) s_.lsr |= UART_LSR_OE;
    s_.rbr = byte;
  }
  s_.lsr |= UART_LSR_DR;
  update_irq();
}

std::uint8_t Uart16550::read_rbr() {
  if (fifo_enabled()) {
    // An empty FIFO gives the last byte again (qemu gives 0; the chip's
    // output latch keeps its value).
    if (!s_.rx_fifo.empty()) s_.rbr = s_.rx_fifo.pop();
    s_.timeout_ipending = false;
    if (s_.rx_fifo.empty()) {
      s_.lsr &= static_cast<std::uint8_t>(~(UART_LSR_DR | UART_LSR_BI));
      clock_.cancel(timeout_event_);
    } else {
      restart_timeout();
    }
  } else {
    s_.lsr &= static_cast<std::uint8_t>(~(UART_LSR_DR | UART_LSR_BI));
  }
  update_irq();
  return s_.rbr;
}

void Uart16550::restart_timeout() {
  clock_.cancel(timeout_event_);
  timeout_event_ =
      clock_.schedule(clock_.now_ns() + kTimeoutCharacters * character_time_ns(), [this] {
        timeout_event_ = {};
        if (fifo_enabled() && !s_.rx_fifo.empty()) {
          s_.timeout_ipending = true;
          update_irq();
        }
      });
}

void Uart16550::clear_receiver() {
  s_.rx_fifo.clear();
  s_.lsr &= static_cast<std::uint8_t>(~(UART_LSR_DR | UART_LSR_BI));
  s_.timeout_ipending = false;
  clock_.cancel(timeout_event_);
}

void Uart16550::discard_received() {
  clear_receiver();
  update_irq();
}

// --- Transmitter ---------------------------------------------------------------

void Uart16550::write_thr(std::uint8_t value) {
  if (fifo_enabled()) {
    // A byte written to a full transmit FIFO is lost.
    if (!s_.tx_fifo.full()) s_.tx_fifo.push(value);
  } else {
    // A byte written before the shifter took the previous one replaces it.
    s_.thr = value;
    s_.thr_full = true;
  }
  s_.lsr &= static_cast<std::uint8_t>(~(UART_LSR_THRE | UART_LSR_TEMT));
  s_.thr_ipending = false;
  if (!s_.tsr_busy) start_transmit();
  update_irq();
}

// Moves the next byte from the holding register or FIFO into the shift
// register; it is on the line one character time from now.
void Uart16550::start_transmit() {
  if (fifo_enabled()) {
    s_.tsr = s_.tx_fifo.pop();
  } else {
    s_.tsr = s_.thr;
    s_.thr_full = false;
  }
  s_.tsr_busy = true;
  bool holding_empty = fifo_enabled() ? s_.tx_fifo.empty() : !s_.thr_full;
  if (holding_empty) {
    s_.lsr |= UART_LSR_THRE;
    s_.thr_ipending = true;
  }
  // A line that takes bytes at once has the byte now (in loopback the
  // model paces it, as nothing leaves the chip).
  if (!wiring_.paces_transmit() && !(s_.mcr & UART_MCR_LOOP)) {
    transmit_done();
    return;
  }
  transmit_event_ = clock_.schedule(clock_.now_ns() + character_time_ns(), [this] {
    transmit_event_ = {};
    transmit_done();
  });
}

void Uart16550::transmit_done() {
  std::uint8_t byte = static_cast<std::uint8_t>(s_.tsr & word_mask());
  s_.tsr_busy = false;
  bool more = fifo_enabled() ? !s_.tx_fifo.empty() : s_.thr_full;
  if (more) {
    start_transmit();
  } else {
    s_.lsr |= UART_LSR_TEMT;
  }
  update_irq();
  // In loopback the transmitter feeds the receiver and the connector's
  // output stays marking.
  if (s_.mcr & UART_MCR_LOOP) {
    receive_byte(byte);
  } else {
    wiring_.transmit(byte);
  }
}

void Uart16550::clear_transmitter() {
  // The shift register keeps the byte it is sending.
  s_.tx_fifo.clear();
  s_.thr_full = false;
  s_.lsr |= UART_LSR_THRE;
  if (!s_.tsr_busy) s_.lsr |= UART_LSR_TEMT;
  s_.thr_ipending = true;
}

void Uart16550::write_fcr(std::uint8_t value) {
  bool was_enabled = fifo_enabled();
  bool enable = (value & UART_FCR_ENABLE_FIFO) != 0;
  if (enable != was_enabled) {
    // Switching the FIFOs on or off empties both.
    clear_receiver();
    clear_transmitter();
  }
  if (enable) {
    if (value & UART_FCR_CLEAR_RCVR) {
      clear_receiver();
      wiring_.receiver_cleared();
    }
    if (value & UART_FCR_CLEAR_XMIT) clear_transmitter();
    // The two clear bits clear themselves.
    s_.fcr = value & (UART_FCR_ENABLE_FIFO | UART_FCR_DMA_SELECT | UART_FCR_TRIGGER_MASK);
    switch (value & UART_FCR_TRIGGER_MASK) {
      case UART_FCR_TRIGGER_1:
        s_.rx_trigger = 1;
        break;
      case UART_FCR_TRIGGER_4:
        s_.rx_trigger = 4;
        break;
      case UART_FCR_TRIGGER_8:
        s_.rx_trigger = 8;
        break;
      default:
        s_.rx_trigger = 14;
        break;
    }
  } else {
    // With bit 0 clear the other bits are not programmed.
    s_.fcr = 0;
    s_.rx_trigger = 1;
  }
  update_irq();
}

// --- Modem lines -----------------------------------------------------------------

bool Uart16550::dtr_output() const {
  // Loopback holds the connector's outputs inactive.
  return (s_.mcr & UART_MCR_DTR) && !(s_.mcr & UART_MCR_LOOP);
}

bool Uart16550::rts_output() const { return (s_.mcr & UART_MCR_RTS) && !(s_.mcr & UART_MCR_LOOP); }

void Uart16550::notify_modem_outputs(bool old_dtr, bool old_rts) {
  if (dtr_output() != old_dtr || rts_output() != old_rts) {
    wiring_.modem_outputs(dtr_output(), rts_output());
  }
}

void Uart16550::set_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) {
  s_.line_cts = cts;
  s_.line_dsr = dsr;
  s_.line_ri = ri;
  s_.line_dcd = dcd;
  update_msr();
  update_irq();
}

// Sets MSR bits 4-7 from the inputs (the connector, or MCR in loopback)
// and latches a delta for each change.
void Uart16550::update_msr() {
  bool cts, dsr, ri, dcd;
  if (s_.mcr & UART_MCR_LOOP) {
    cts = s_.mcr & UART_MCR_RTS;
    dsr = s_.mcr & UART_MCR_DTR;
    ri = s_.mcr & UART_MCR_OUT1;
    dcd = s_.mcr & UART_MCR_OUT2;
  } else {
    cts = s_.line_cts;
    dsr = s_.line_dsr;
    ri = s_.line_ri;
    dcd = s_.line_dcd;
  }
  std::uint8_t old = s_.msr;
  std::uint8_t now = static_cast<std::uint8_t>((cts ? UART_MSR_CTS : 0) | (dsr ? UART_MSR_DSR : 0) |
                                               (ri ? UART_MSR_RI : 0) | (dcd ? UART_MSR_DCD : 0));
  std::uint8_t changed = static_cast<std::uint8_t>((old ^ now) & 0xF0);
  std::uint8_t deltas = old & UART_MSR_ANY_DELTA;
  if (changed & UART_MSR_CTS) deltas |= UART_MSR_DCTS;
  if (changed & UART_MSR_DSR) deltas |= UART_MSR_DDSR;
  if ((old & UART_MSR_RI) && !ri) deltas |= UART_MSR_TERI;  // trailing edge only
  if (changed & UART_MSR_DCD) deltas |= UART_MSR_DDCD;
  s_.msr = now | deltas;
}

// --- Interrupts ------------------------------------------------------------------

std::uint64_t Uart16550::character_time_ns() const {
  int data_bits = 5 + (s_.lcr & UART_LCR_WLEN_MASK);
  int parity_bits = (s_.lcr & UART_LCR_PARITY) ? 1 : 0;
  // Counted in half bits: 1.5 stop bits with 5 data bits and LCR bit 2.
  int stop_half_bits = (s_.lcr & UART_LCR_STOP) ? (data_bits == 5 ? 3 : 4) : 2;
  std::uint64_t half_bits =
      static_cast<std::uint64_t>(2 * (1 + data_bits + parity_bits) + stop_half_bits);
  // A divisor of 0 counts as 65536, as a down-counter loaded with 0 does.
  std::uint64_t divider = s_.divider == 0 ? 65536 : s_.divider;
  std::uint64_t per_second = 2ULL * kBaudBase;
  return (half_bits * divider * 1'000'000'000ULL + per_second / 2) / per_second;
}

// The only code that changes the interrupt request. IIR names the highest
// pending source; the board sees the request only while OUT2 is up, and not
// at all in loopback, where the chip holds its OUT2 pin inactive.
void Uart16550::update_irq() {
  std::uint8_t id = UART_IIR_NO_INT;
  if ((s_.ier & UART_IER_RLSI) && (s_.lsr & UART_LSR_INT_ANY)) {
    id = UART_IIR_RLSI;
  } else if ((s_.ier & UART_IER_RDI) && s_.timeout_ipending) {
    id = UART_IIR_CTI;
  } else if ((s_.ier & UART_IER_RDI) && (s_.lsr & UART_LSR_DR) &&
             (!fifo_enabled() || s_.rx_fifo.count >= s_.rx_trigger)) {
    id = UART_IIR_RDI;
  } else if ((s_.ier & UART_IER_THRI) && s_.thr_ipending) {
    id = UART_IIR_THRI;
  } else if ((s_.ier & UART_IER_MSI) && (s_.msr & UART_MSR_ANY_DELTA)) {
    id = UART_IIR_MSI;
  }
  s_.iir = static_cast<std::uint8_t>(id | (fifo_enabled() ? UART_IIR_FIFO_ENABLED : 0));
  bool level = id != UART_IIR_NO_INT && (s_.mcr & UART_MCR_OUT2) && !(s_.mcr & UART_MCR_LOOP);
  if (level != s_.irq_level) {
    s_.irq_level = level;
    wiring_.interrupt(level);
  }
}

}  // namespace tamiro
