// The COM-port driver: opened by the dispatcher (INIT_COM) before the
// handler runs and closed (CLOSE_COM) at its single way out.
//
// Opening fills the link's COM_INFO table, sets the line to 9600 8N1 through
// the BIOS service, switches the FIFO on, raises DTR, RTS and OUT2, unmasks
// the port's line at the 8259 and installs SERIALCOMM_INT on its vector.
// That routine takes every byte arriving while interrupts are enabled into
// the ring BUFIN and drops RTS when the ring is nearly full; the printer
// exchanges poll the port with interrupts disabled, so it never takes a byte
// of an exchange. Closing silences the UART's interrupt, masks the line and
// puts the previous handler back; line settings and modem lines stay.
//
// The driver works on WHICH_COM, set from IPORTA. When IPORTA names no port
// (outside 0-3) or the port is absent (port table entry 0), every routine
// here leaves the machine alone: no register, mask bit or vector is touched.
// The driver's state is the link's (link/serial_link.h). The installed
// handler holds a pointer to the SerialLink, so the link must outlive the
// open driver (CLOSE_COM before it is destroyed).
#pragma once

#include <array>
#include <cstdint>

#include "link/serial_link.h"
#include "platform/pc/pc_hardware.h"

namespace tamiro {

// Interrupt lines of COM1-COM4 at the 8259; a line's vector is line + 8.
inline constexpr std::array<std::uint16_t, 4> IRQS{pc::kComIrqLines[0], pc::kComIrqLines[1],
                                                   pc::kComIrqLines[2], pc::kComIrqLines[3]};
inline constexpr std::uint8_t kFirstIrqVector = pic::kFirstVector;
// The BIOS line parameters for 9600 baud, no parity, 1 stop bit, 8 bits.
inline constexpr std::uint8_t kLine9600_8N1 = 0xE3;
// RTS is dropped once the ring holds more than this many bytes.
inline constexpr std::size_t kRingRtsThreshold = 39950;
// WHICH_COM when IPORTA names no COM port.
inline constexpr std::uint8_t kNoPort = 0xFF;

void INIT_COM(SerialLink& link);
void GETCOMDEFAULTS(SerialLink& link);
void GETCOMADDRESS(SerialLink& link);
void OPEN_COM(SerialLink& link);
void CLOSE_COM(SerialLink& link);
void RTS(SerialLink& link, std::uint16_t c);
void OUT2(SerialLink& link, std::uint16_t c);
// The receive interrupt routine; `context` is the SerialLink.
void SERIALCOMM_INT(void* context);

// Bytes taken into the ring since the driver was opened, modulo its size.
std::size_t ring_fill(const SerialLink& link);

}  // namespace tamiro
