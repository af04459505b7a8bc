// The PC's serial hardware, as its chips and its BIOS define it.
//
// One home for the facts that every machine behind link/platform.h shares:
// the 8250/16550 UART's register offsets and bits (the chip's own names, in
// tamiro::uart), the 8259 interrupt controller's ports, commands and the
// mask the BIOS leaves (tamiro::pic), and how a PC wires its four COM
// ports: base addresses, interrupt lines, the BIOS service's rates
// (tamiro::pc). The simulated UART and 8259, the host backends and the
// link layer all take their numbers from here. Constants only; no code.
//
// Not to be included beside a system serial header: Linux's
// <linux/serial_reg.h> defines the same UART_ names as macros.
#pragma once

#include <array>
#include <cstdint>

namespace tamiro {
namespace uart {

// Register offsets from the base address.
inline constexpr int UART_RX = 0;   // receive buffer (read, DLAB 0)
inline constexpr int UART_TX = 0;   // transmit holding (write, DLAB 0)
inline constexpr int UART_DLL = 0;  // divisor latch low (DLAB 1)
inline constexpr int UART_IER = 1;  // interrupt enable (DLAB 0)
inline constexpr int UART_DLM = 1;  // divisor latch high (DLAB 1)
inline constexpr int UART_IIR = 2;  // interrupt identification (read)
inline constexpr int UART_FCR = 2;  // FIFO control (write)
inline constexpr int UART_LCR = 3;  // line control
inline constexpr int UART_MCR = 4;  // modem control
inline constexpr int UART_LSR = 5;  // line status
inline constexpr int UART_MSR = 6;  // modem status
inline constexpr int UART_SCR = 7;  // scratch

inline constexpr std::uint8_t UART_IER_RDI = 0x01;   // received data available
inline constexpr std::uint8_t UART_IER_THRI = 0x02;  // transmit holding register empty
inline constexpr std::uint8_t UART_IER_RLSI = 0x04;  // receiver line status
inline constexpr std::uint8_t UART_IER_MSI = 0x08;   // modem status

inline constexpr std::uint8_t UART_IIR_NO_INT = 0x01;  // no interrupt pending
inline constexpr std::uint8_t UART_IIR_ID = 0x0E;      // the identification bits
inline constexpr std::uint8_t UART_IIR_MSI = 0x00;     // modem status
inline constexpr std::uint8_t UART_IIR_THRI = 0x02;    // transmit holding register empty
inline constexpr std::uint8_t UART_IIR_RDI = 0x04;     // received data available
inline constexpr std::uint8_t UART_IIR_RLSI = 0x06;    // receiver line status
inline constexpr std::uint8_t UART_IIR_CTI = 0x0C;     // character time-out (FIFO mode)
inline constexpr std::uint8_t UART_IIR_FIFO_ENABLED = 0xC0;

inline constexpr std::uint8_t UART_FCR_ENABLE_FIFO = 0x01;
inline constexpr std::uint8_t UART_FCR_CLEAR_RCVR = 0x02;
inline constexpr std::uint8_t UART_FCR_CLEAR_XMIT = 0x04;
inline constexpr std::uint8_t UART_FCR_DMA_SELECT = 0x08;
inline constexpr std::uint8_t UART_FCR_TRIGGER_MASK = 0xC0;
inline constexpr std::uint8_t UART_FCR_TRIGGER_1 = 0x00;
inline constexpr std::uint8_t UART_FCR_TRIGGER_4 = 0x40;
inline constexpr std::uint8_t UART_FCR_TRIGGER_8 = 0x80;
inline constexpr std::uint8_t UART_FCR_TRIGGER_14 = 0xC0;

inline constexpr std::uint8_t UART_LCR_WLEN_MASK = 0x03;  // 0-3: 5-8 data bits
inline constexpr std::uint8_t UART_LCR_WLEN8 = 0x03;
inline constexpr std::uint8_t UART_LCR_STOP = 0x04;    // 2 stop bits (1.5 with 5 data bits)
inline constexpr std::uint8_t UART_LCR_PARITY = 0x08;  // parity enable
inline constexpr std::uint8_t UART_LCR_EPAR = 0x10;    // even parity
inline constexpr std::uint8_t UART_LCR_SPAR = 0x20;    // stick parity
inline constexpr std::uint8_t UART_LCR_SBC = 0x40;     // set break
inline constexpr std::uint8_t UART_LCR_DLAB = 0x80;    // divisor latch access

inline constexpr std::uint8_t UART_MCR_DTR = 0x01;
inline constexpr std::uint8_t UART_MCR_RTS = 0x02;
inline constexpr std::uint8_t UART_MCR_OUT1 = 0x04;
inline constexpr std::uint8_t UART_MCR_OUT2 = 0x08;
inline constexpr std::uint8_t UART_MCR_LOOP = 0x10;

inline constexpr std::uint8_t UART_LSR_DR = 0x01;       // receiver data ready
inline constexpr std::uint8_t UART_LSR_OE = 0x02;       // overrun error
inline constexpr std::uint8_t UART_LSR_PE = 0x04;       // parity error
inline constexpr std::uint8_t UART_LSR_FE = 0x08;       // framing error
inline constexpr std::uint8_t UART_LSR_BI = 0x10;       // break interrupt
inline constexpr std::uint8_t UART_LSR_THRE = 0x20;     // transmit holding register empty
inline constexpr std::uint8_t UART_LSR_TEMT = 0x40;     // transmitter empty
inline constexpr std::uint8_t UART_LSR_FIFOE = 0x80;    // error in the receive FIFO
inline constexpr std::uint8_t UART_LSR_INT_ANY = 0x1E;  // the bits behind the RLSI interrupt

inline constexpr std::uint8_t UART_MSR_DCTS = 0x01;  // delta CTS
inline constexpr std::uint8_t UART_MSR_DDSR = 0x02;  // delta DSR
inline constexpr std::uint8_t UART_MSR_TERI = 0x04;  // trailing edge of RI
inline constexpr std::uint8_t UART_MSR_DDCD = 0x08;  // delta DCD
inline constexpr std::uint8_t UART_MSR_ANY_DELTA = 0x0F;
inline constexpr std::uint8_t UART_MSR_CTS = 0x10;
inline constexpr std::uint8_t UART_MSR_DSR = 0x20;
inline constexpr std::uint8_t UART_MSR_RI = 0x40;
inline constexpr std::uint8_t UART_MSR_DCD = 0x80;

// The baud rate generator's input: the PC's 1.8432 MHz crystal divided by 16
// (the rate at divisor 1).
inline constexpr std::uint32_t kBaudBase = 115200;
inline constexpr int kFifoSize = 16;
// Receive FIFO trigger levels of FCR bits 7-6, in bytes.
inline constexpr std::array<std::uint8_t, 4> kTriggerLevels = {1, 4, 8, 14};
// The receiver's character time-out: this many character times without a
// byte received or read while bytes wait in the FIFO.
inline constexpr int kTimeoutCharacters = 4;

}  // namespace uart

namespace pic {
inline constexpr std::uint16_t kCommandPort = 0x20;
inline constexpr std::uint16_t kMaskPort = 0x21;
inline constexpr std::uint8_t kFirstVector = 0x08;     // vector of line 0
inline constexpr std::uint8_t kNonSpecificEoi = 0x20;  // OCW2
inline constexpr std::uint8_t kSpecificEoi = 0x60;     // OCW2, line in bits 0-2
inline constexpr std::uint8_t kOcw3ReadIrr = 0x0A;
inline constexpr std::uint8_t kOcw3ReadIsr = 0x0B;
// What the PC BIOS leaves in the mask register: the timer, the keyboard,
// the cascade and the diskette unmasked; the serial and parallel lines
// (3, 4, 5 and 7) masked.
inline constexpr std::uint8_t kBiosMask = 0xB8;
inline constexpr int kLines = 8;
}  // namespace pic

namespace pc {
// COM1-COM4: base I/O addresses, as the BIOS lists them in its port table,
// and the 8259 line each one's interrupt is wired to.
inline constexpr std::array<std::uint16_t, 4> kComBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<int, 4> kComIrqLines = {4, 3, 4, 3};
inline constexpr int kComPorts = 4;
inline constexpr int kUartRegisters = 8;  // I/O addresses per UART
// The divisors of the BIOS serial service's rates 110, 150, 300, 600, 1200,
// 2400, 4800 and 9600 baud (bits 7-5 of its parameter byte).
inline constexpr std::array<std::uint16_t, 8> kBiosDivisors = {1047, 768, 384, 192, 96, 48, 24, 12};
// AH bit 7 of the BIOS serial service: the call timed out.
inline constexpr std::uint8_t kBiosTimeout = 0x80;
}  // namespace pc

}  // namespace tamiro
