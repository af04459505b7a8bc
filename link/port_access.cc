#include "link/port_access.h"

#include "front/trace.h"

namespace tamiro {

std::uint16_t port_base(Run& run, int port) {
  if (port < 0 || port > 3) return 0;
  return run.platform.bios_port_table(port);
}

void RTSPORTA(Run& run, std::uint16_t status, std::uint16_t portai) {
  const std::uint16_t EnderecoPorta = port_base(run, portai);
  if (EnderecoPorta == 0) return;  // no port there: nothing to touch
  const std::uint16_t mcr_address = EnderecoPorta + uart_port::kMcr;
  std::uint8_t mcr = run.platform.port_in(mcr_address);
  if (status != 0) {
    mcr = static_cast<std::uint8_t>(mcr | uart_port::kMcrRts);
  } else {
    mcr = static_cast<std::uint8_t>(mcr & ~uart_port::kMcrRts);
  }
  run.platform.port_out(mcr_address, mcr);
}

namespace {

std::uint16_t bios_mode(Run& run, std::uint8_t reg_ah, std::uint8_t reg_al, std::uint16_t reg_dx) {
  std::uint16_t result = 0;
  // The BIOS itself would index its port table with DX; a port it has no
  // entry for reads as an idle line instead.
  if (port_base(run, reg_dx) != 0) {
    if (reg_ah == kSerialReceive || reg_ah == kSerialStatus) RTSPORTA(run, 1, reg_dx);
    result = run.platform.bios_serial(reg_ah, reg_al, reg_dx);
  }
  run.CBYTELIDO = static_cast<std::uint8_t>(result & 0xFF);
  return result;
}

std::uint16_t direct_mode(Run& run, std::uint8_t reg_ah, std::uint8_t reg_al,
                          std::uint16_t reg_dx) {
  RTSPORTA(run, 1, reg_dx);
  run.PORTASERIAL = port_base(run, reg_dx);
  const std::uint16_t base = run.PORTASERIAL;
  Platform& pc = run.platform;
  switch (reg_ah) {
    case kSerialSend:
      // No wait for the transmitter: the sender spaces the bytes itself.
      if (base != 0) pc.port_out(base + uart_port::kData, reg_al);
      break;
    case kSerialReceive:
      // No wait for a byte either: with none waiting, the register's
      // current content is taken.
      run.CBYTELIDO = base != 0 ? pc.port_in(base + uart_port::kData) : 0;
      break;
    case kSerialStatus: {
      if (base == 0) {
        run.reg_ax = 0;
        run.CBYTELIDO = 0;
        break;
      }
      // Line status first, then modem status, as the BIOS reads them.
      const std::uint8_t lsr = pc.port_in(base + uart_port::kLsr);
      const std::uint8_t msr = pc.port_in(base + uart_port::kMsr);
      run.reg_ax = static_cast<std::uint16_t>(lsr << 8 | msr);
      run.CBYTELIDO = msr;
      break;
    }
    default:
      break;
  }
  return run.reg_ax;
}

}  // namespace

std::uint16_t COMMSERIAL(Run& run, std::uint8_t reg_ah, std::uint8_t reg_al, std::uint16_t reg_dx) {
  const std::uint16_t result = run.IMODOESCRITA == 0 ? bios_mode(run, reg_ah, reg_al, reg_dx)
                                                     : direct_mode(run, reg_ah, reg_al, reg_dx);
  // Every byte of a frame or a reply passes here: the trace takes it.
  if (run.trace != nullptr) {
    if (reg_ah == kSerialSend) run.trace->byte(reg_al);
    if (reg_ah == kSerialReceive) run.trace->byte(run.CBYTELIDO);
  }
  return result;
}

}  // namespace tamiro
