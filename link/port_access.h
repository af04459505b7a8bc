// The one routine through which the printer protocol touches the serial
// port, in BIOS mode (IMODOESCRITA 0: the BIOS serial service does the work)
// or direct mode (any other value: the UART's registers are read and written
// here, at the base address the BIOS port table gives at every call).
//
// COMMSERIAL keeps nothing between calls but the link's CBYTELIDO,
// PORTASERIAL and reg_ax, and does not need the COM-port driver to be open.
// Callers run it with interrupts disabled, so its read-modify-write of the
// modem control register never meets the driver's receive routine.
//
// A port number outside 0-3, or a port whose table entry is 0 (absent), is
// never touched: no register is read or written, no BIOS call is made, and a
// status query reads as a line with nothing on it (no byte waiting, CTS
// down: the word 0 and CBYTELIDO 0). A receive on such a port gives 0.
#pragma once

#include <cstdint>

#include "link/serial_link.h"
#include "platform/pc/pc_hardware.h"

namespace tamiro {

// Functions of COMMSERIAL (those of the BIOS serial service).
inline constexpr std::uint8_t kSerialInit = 0;
inline constexpr std::uint8_t kSerialSend = 1;
inline constexpr std::uint8_t kSerialReceive = 2;
inline constexpr std::uint8_t kSerialStatus = 3;

// Bits of the status word: line status in the high byte, modem status low.
inline constexpr std::uint16_t kStatusDataReady = 0x100;
inline constexpr std::uint8_t kModemCts = 0x10;

// The 8250/16550 registers and bits the link uses, as offsets from the
// port's base address, and the 8259's two ports: the link's names for the
// PC's facts of platform/pc/pc_hardware.h.
namespace uart_port {
inline constexpr std::uint16_t kData = uart::UART_RX;  // RBR on read, THR on write
inline constexpr std::uint16_t kIer = uart::UART_IER;  // interrupt enable
inline constexpr std::uint16_t kFcr = uart::UART_FCR;  // FIFO control (write)
inline constexpr std::uint16_t kMcr = uart::UART_MCR;  // modem control
inline constexpr std::uint16_t kLsr = uart::UART_LSR;  // line status
inline constexpr std::uint16_t kMsr = uart::UART_MSR;  // modem status

inline constexpr std::uint8_t kIerReceivedData = uart::UART_IER_RDI;  // interrupt on received data
inline constexpr std::uint8_t kLsrDataReady = uart::UART_LSR_DR;      // a received byte is waiting
inline constexpr std::uint8_t kMcrDtr = uart::UART_MCR_DTR;
inline constexpr std::uint8_t kMcrRts = uart::UART_MCR_RTS;
inline constexpr std::uint8_t kMcrOut2 =
    uart::UART_MCR_OUT2;  // gates the UART's interrupt to the 8259
// FIFO on, both FIFOs cleared, receive trigger at 14 bytes.
inline constexpr std::uint8_t kFcrEnableClearTrigger14 =
    uart::UART_FCR_ENABLE_FIFO | uart::UART_FCR_CLEAR_RCVR | uart::UART_FCR_CLEAR_XMIT |
    uart::UART_FCR_TRIGGER_14;
static_assert(kFcrEnableClearTrigger14 == 0xC7);
// DTR, RTS and OUT2 raised.
inline constexpr std::uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;

inline constexpr std::uint16_t kPicCommand = pic::kCommandPort;  // 8259 command port
inline constexpr std::uint16_t kPicMask = pic::kMaskPort;        // 8259 interrupt mask register
inline constexpr std::uint8_t kPicEndOfInterrupt = pic::kNonSpecificEoi;
}  // namespace uart_port

// The base address of COM(port+1) from the BIOS port table, or 0 when the
// number lies outside 0-3 or the port is absent.
std::uint16_t port_base(SerialLink& link, int port);

// Sends (1), receives (2) or queries the status (3) on the port reg_dx.
// Returns the status word: in BIOS mode the service's AX, in direct mode the
// word of the last status query (reg_ax).
std::uint16_t COMMSERIAL(SerialLink& link, std::uint8_t reg_ah, std::uint8_t reg_al,
                         std::uint16_t reg_dx);
// Raises (status non-zero) or drops RTS on port portai.
void RTSPORTA(SerialLink& link, std::uint16_t status, std::uint16_t portai);

}  // namespace tamiro
