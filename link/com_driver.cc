#include "link/com_driver.h"

#include "link/port_access.h"

namespace tamiro {
namespace {

// The table entry of the driver's port, or nullptr when WHICH_COM names no
// port or the port is absent.
comm_obj* current_port(Run& run) {
  if (run.WHICH_COM >= run.COM_INFO.size()) return nullptr;
  comm_obj& port = run.COM_INFO[run.WHICH_COM];
  if (port.ADDR_PORT == 0) return nullptr;
  return &port;
}

std::uint8_t vector_of(const comm_obj& port) {
  return static_cast<std::uint8_t>(port.IRQ + kFirstIrqVector);
}

// Sets or clears `bit` in the modem control register of the current port.
void set_modem_control_bit(Run& run, std::uint8_t bit, bool up) {
  comm_obj* port = current_port(run);
  if (port == nullptr) return;
  const std::uint16_t address = port->ADDR_PORT + uart_port::kMcr;
  std::uint8_t mcr = run.platform.port_in(address);
  mcr = up ? static_cast<std::uint8_t>(mcr | bit) : static_cast<std::uint8_t>(mcr & ~bit);
  run.platform.port_out(address, mcr);
}

}  // namespace

std::size_t ring_fill(const Run& run) {
  if (run.PTR_INS >= run.PTR_RET) return run.PTR_INS - run.PTR_RET;
  return kRingSize - run.PTR_RET + run.PTR_INS;
}

void GETCOMADDRESS(Run& run) {
  for (std::size_t i = 0; i < run.COM_INFO.size(); ++i) {
    comm_obj& port = run.COM_INFO[i];
    port.ADDR_PORT = run.platform.bios_port_table(static_cast<int>(i));
    port.oldportlisr =
        run.platform.get_vector(static_cast<std::uint8_t>(IRQS[i] + kFirstIrqVector));
    port.IRQ = IRQS[i];
    port.MASK_IRQ = static_cast<std::uint16_t>(1u << IRQS[i]);
  }
}

void GETCOMDEFAULTS(Run& run) {
  GETCOMADDRESS(run);
  // Only COM1-COM4 have a table entry; any other IPORTA leaves the driver
  // without a port rather than opening whatever its low byte happens to be.
  run.WHICH_COM =
      (run.IPORTA >= 0 && run.IPORTA <= 3) ? static_cast<std::uint8_t>(run.IPORTA) : kNoPort;
}

void INIT_COM(Run& run) {
  GETCOMDEFAULTS(run);
  CLOSE_COM(run);
  OPEN_COM(run);
}

void OPEN_COM(Run& run) {
  run.PTR_INS = 0;
  run.PTR_RET = 0;
  run.TEM_DADO = 0;
  comm_obj* port = current_port(run);
  if (port == nullptr) return;
  Platform& pc = run.platform;
  const std::uint16_t base = port->ADDR_PORT;

  // The UART's interrupt stays off until the ring and the vector are ready.
  pc.port_out(base + uart_port::kIer, 0);
  pc.set_vector(vector_of(*port), InterruptHandler{&SERIALCOMM_INT, &run});
  // The line parameters go through the BIOS in both port modes.
  pc.bios_serial(kSerialInit, kLine9600_8N1, run.WHICH_COM);
  pc.port_out(base + uart_port::kFcr, uart_port::kFcrEnableClearTrigger14);
  pc.port_out(base + uart_port::kMcr, uart_port::kMcrOpen);
  const std::uint8_t mask = pc.port_in(uart_port::kPicMask);
  pc.port_out(uart_port::kPicMask, static_cast<std::uint8_t>(mask & ~port->MASK_IRQ));
  pc.port_out(base + uart_port::kIer, uart_port::kIerReceivedData);
}

void CLOSE_COM(Run& run) {
  comm_obj* port = current_port(run);
  if (port == nullptr) return;
  Platform& pc = run.platform;
  // Silence the UART and mask the line before the vector is given back, so
  // the routine never runs on a vector that no longer points at it.
  pc.port_out(port->ADDR_PORT + uart_port::kIer, 0);
  const std::uint8_t mask = pc.port_in(uart_port::kPicMask);
  pc.port_out(uart_port::kPicMask, static_cast<std::uint8_t>(mask | port->MASK_IRQ));
  pc.set_vector(vector_of(*port), port->oldportlisr);
}

void RTS(Run& run, std::uint16_t c) { set_modem_control_bit(run, uart_port::kMcrRts, c != 0); }

void OUT2(Run& run, std::uint16_t c) { set_modem_control_bit(run, uart_port::kMcrOut2, c != 0); }

void SERIALCOMM_INT(void* context) {
  Run& run = *static_cast<Run*>(context);
  Platform& pc = run.platform;
  if (comm_obj* port = current_port(run)) {
    const std::uint16_t base = port->ADDR_PORT;
    // Drain everything the UART holds. The bound only matters for hardware
    // whose line status reads stuck at "data ready": more than a ring's worth
    // in one interrupt would overwrite itself anyway.
    for (std::size_t taken = 0;
         taken < kRingSize && (pc.port_in(base + uart_port::kLsr) & uart_port::kLsrDataReady) != 0;
         ++taken) {
      run.TEM_DADO = 1;
      run.BUFIN[run.PTR_INS] = pc.port_in(base + uart_port::kData);
      ++run.PTR_INS;
      if (run.PTR_INS >= kRingSize) run.PTR_INS = 0;
    }
    if (ring_fill(run) > kRingRtsThreshold) RTS(run, 0);
    OUT2(run, 1);
  }
  pc.port_out(uart_port::kPicCommand, uart_port::kPicEndOfInterrupt);
}

}  // namespace tamiro
