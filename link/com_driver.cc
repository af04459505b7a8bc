#include "link/com_driver.h"

#include "link/port_access.h"

namespace tamiro {
namespace {

// The table entry of the driver's port, or nullptr when WHICH_COM names no
// port or the port is absent.
comm_obj* current_port(SerialLink& link) {
  if (link.WHICH_COM >= link.COM_INFO.size()) return nullptr;
  comm_obj& port = link.COM_INFO[link.WHICH_COM];
  if (port.ADDR_PORT == 0) return nullptr;
  return &port;
}

std::uint8_t vector_of(const comm_obj& port) {
  return static_cast<std::uint8_t>(port.IRQ + kFirstIrqVector);
}

// Sets or clears `bit` in the modem control register of the current port.
void set_modem_control_bit(SerialLink& link, std::uint8_t bit, bool up) {
  comm_obj* port = current_port(link);
  if (port == nullptr) return;
  const std::uint16_t address = port->ADDR_PORT + uart_port::kMcr;
  std::uint8_t mcr = link.platform.port_in(address);
  mcr = up ? static_cast<std::uint8_t>(mcr | bit) : static_cast<std::uint8_t>(mcr & ~bit);
  link.platform.port_out(address, mcr);
}

}  // namespace

std::size_t ring_fill(const SerialLink& link) {
  if (link.PTR_INS >= link.PTR_RET) return link.PTR_INS - link.PTR_RET;
  return kRingSize - link.PTR_RET + link.PTR_INS;
}

void GETCOMADDRESS(SerialLink& link) {
  for (std::size_t i = 0; i < link.COM_INFO.size(); ++i) {
    comm_obj& port = link.COM_INFO[i];
    port.ADDR_PORT = link.platform.bios_port_table(static_cast<int>(i));
    port.oldportlisr =
        link.platform.get_vector(static_cast<std::uint8_t>(IRQS[i] + kFirstIrqVector));
    port.IRQ = IRQS[i];
    port.MASK_IRQ = static_cast<std::uint16_t>(1u << IRQS[i]);
  }
}

void GETCOMDEFAULTS(SerialLink& link) {
  GETCOMADDRESS(link);
  // Only COM1-COM4 have a table entry; any other IPORTA leaves the driver
  // without a port rather than opening whatever its low byte happens to be.
  link.WHICH_COM =
      (link.IPORTA >= 0 && link.IPORTA <= 3) ? static_cast<std::uint8_t>(link.IPORTA) : kNoPort;
}

void INIT_COM(SerialLink& link) {
  GETCOMDEFAULTS(link);
  CLOSE_COM(link);
  OPEN_COM(link);
}

void OPEN_COM(SerialLink& link) {
  link.PTR_INS = 0;
  link.PTR_RET = 0;
  link.TEM_DADO = 0;
  comm_obj* port = current_port(link);
  if (port == nullptr) return;
  Platform& pc = link.platform;
  const std::uint16_t base = port->ADDR_PORT;

  // The UART's interrupt stays off until the ring and the vector are ready.
  pc.port_out(base + uart_port::kIer, 0);
  pc.set_vector(vector_of(*port), InterruptHandler{&SERIALCOMM_INT, &link});
  // The line parameters go through the BIOS in both port modes.
  pc.bios_serial(kSerialInit, kLine9600_8N1, link.WHICH_COM);
  pc.port_out(base + uart_port::kFcr, uart_port::kFcrEnableClearTrigger14);
  pc.port_out(base + uart_port::kMcr, uart_port::kMcrOpen);
  const std::uint8_t mask = pc.port_in(uart_port::kPicMask);
  pc.port_out(uart_port::kPicMask, static_cast<std::uint8_t>(mask & ~port->MASK_IRQ));
  pc.port_out(base + uart_port::kIer, uart_port::kIerReceivedData);
}

void CLOSE_COM(SerialLink& link) {
  comm_obj* port = current_port(link);
  if (port == nullptr) return;
  Platform& pc = link.platform;
  // Silence the UART and mask the line before the vector is given back, so
  // the routine never runs on a vector that no longer points at it.
  pc.port_out(port->ADDR_PORT + uart_port::kIer, 0);
  const std::uint8_t mask = pc.port_in(uart_port::kPicMask);
  pc.port_out(uart_port::kPicMask, static_cast<std::uint8_t>(mask | port->MASK_IRQ));
  pc.set_vector(vector_of(*port), port->oldportlisr);
}

void RTS(SerialLink& link, std::uint16_t c) {
  set_modem_control_bit(link, uart_port::kMcrRts, c != 0);
}

void OUT2(SerialLink& link, std::uint16_t c) {
  set_modem_control_bit(link, uart_port::kMcrOut2, c != 0);
}

void SERIALCOMM_INT(void* context) {
  SerialLink& link = *static_cast<SerialLink*>(context);
  Platform& pc = link.platform;
  if (comm_obj* port = current_port(link)) {
    const std::uint16_t base = port->ADDR_PORT;
    // Drain everything the UART holds. The bound only matters for hardware
    // whose line status reads stuck at "data ready": more than a ring's worth
    // in one interrupt would overwrite itself anyway.
    for (std::size_t taken = 0;
         taken < kRingSize && (pc.port_in(base + uart_port::kLsr) & uart_port::kLsrDataReady) != 0;
         ++taken) {
      link.TEM_DADO = 1;
      link.BUFIN[link.PTR_INS] = pc.port_in(base + uart_port::kData);
      ++link.PTR_INS;
      if (link.PTR_INS >= kRingSize) link.PTR_INS = 0;
    }
    if (ring_fill(link) > kRingRtsThreshold) RTS(link, 0);
    OUT2(link, 1);
  }
  pc.port_out(uart_port::kPicCommand, uart_port::kPicEndOfInterrupt);
}

}  // namespace tamiro
