#include "link/port_access.h"

namespace tamiro {

std::uint16_t port_base(SerialLink& link, int port) {
  if (port < 0 || port > 3) return 0;
  return link.platform.bios_port_table(port);
}

void RTSPORTA(SerialLink& link, std::uint16_t status, std::uint16_t portai) {
  const std::uint16_t EnderecoPorta = port_base(link, portai);
  if (EnderecoPorta == 0) return;  // no port there: nothing to touch
  const std::uint16_t mcr_address = EnderecoPorta + uart_port::kMcr;
  std::uint8_t mcr = link.platform.port_in(mcr_address);
  if (status != 0) {
    mcr = static_cast<std::uint8_t>(mcr | uart_port::kMcrRts);
  } else {
    mcr = static_cast<std::uint8_t>(mcr & ~uart_port::kMcrRts);
  }
  link.platform.port_out(mcr_address, mcr);
}

namespace {

std::uint16_t bios_mode(SerialLink& link, std::uint8_t reg_ah, std::uint8_t reg_al,
                        std::uint16_t reg_dx) {
  std::uint16_t result = 0;
  // The BIOS itself would index its port table with DX; a port it has no
  // entry for reads as an idle line instead.
  if (port_base(link, reg_dx) != 0) {
    if (reg_ah == kSerialReceive || reg_ah == kSerialStatus) RTSPORTA(link, 1, reg_dx);
    result = link.platform.bios_serial(reg_ah, reg_al, reg_dx);
  }
  link.CBYTELIDO = static_cast<std::uint8_t>(result & 0xFF);
  return result;
}

std::uint16_t direct_mode(SerialLink& link, std::uint8_t reg_ah, std::uint8_t reg_al,
                          std::uint16_t reg_dx) {
  RTSPORTA(link, 1, reg_dx);
  link.PORTASERIAL = port_base(link, reg_dx);
  const std::uint16_t base = link.PORTASERIAL;
  Platform& pc = link.platform;
  switch (reg_ah) {
    case kSerialSend:
      // No wait for the transmitter: the sender spaces the bytes itself.
      if (base != 0) pc.port_out(base + uart_port::kData, reg_al);
      break;
    case kSerialReceive:
      // No wait for a byte either: with none waiting, the register's
      // current content is taken.
      link.CBYTELIDO = base != 0 ? pc.port_in(base + uart_port::kData) : 0;
      break;
    case kSerialStatus: {
      if (base == 0) {
        link.reg_ax = 0;
        link.CBYTELIDO = 0;
        break;
      }
      // Line status first, then modem status, as the BIOS reads them.
      const std::uint8_t lsr = pc.port_in(base + uart_port::kLsr);
      const std::uint8_t msr = pc.port_in(base + uart_port::kMsr);
      link.reg_ax = static_cast<std::uint16_t>(lsr << 8 | msr);
      link.CBYTELIDO = msr;
      break;
    }
    default:
      break;
  }
  return link.reg_ax;
}

}  // namespace

std::uint16_t COMMSERIAL(SerialLink& link, std::uint8_t reg_ah, std::uint8_t reg_al,
                         std::uint16_t reg_dx) {
  const std::uint16_t result = link.IMODOESCRITA == 0 ? bios_mode(link, reg_ah, reg_al, reg_dx)
                                                      : direct_mode(link, reg_ah, reg_al, reg_dx);
  // Every byte of a frame or a reply passes here: the trace takes it.
  if (link.observer != nullptr) {
    if (reg_ah == kSerialSend) link.observer->byte(reg_al);
    if (reg_ah == kSerialReceive) link.observer->byte(link.CBYTELIDO);
  }
  return result;
}

}  // namespace tamiro
