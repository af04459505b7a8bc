/*
 * Carries out the BIOS serial calls by polling a UART's registers through the Board. call() turns
 * the port number into a base address, to which the private methods add register offsets. Sending
 * and receiving share wait_for_status(), whose last reading supplies AH. Nothing but the board
 * reference is kept between calls.
 */
#include "platform/pc/pc_bios_serial.h"

#include "platform/pc/pc_hardware.h"

namespace tamiro {

using namespace uart;

namespace {

// 0x80 << 8 is 0x8000: OR-ing it in sets AH bit 7 and leaves AL alone.
constexpr std::uint16_t kTimeout = pc::kBiosTimeout << 8;

std::uint16_t ax(std::uint8_t ah, std::uint8_t al) {
  return static_cast<std::uint16_t>((ah << 8) | al);
}

}  // namespace

std::uint16_t PcBiosSerial::call(std::uint8_t function, std::uint8_t value, std::uint16_t port) {
  if (port > 3) return kTimeout;
  std::uint16_t base = board_.port_table(port);
  if (base == 0) return kTimeout;
  switch (function) {
    case 0:
      return initialise(base, value);
    case 1:
      return send(base, value);
    case 2:
      return receive(base);
    case 3:
      return status(base);
    default:
      // As on the PC: an unknown function returns AX unchanged.
      return ax(function, value);
  }
}

std::uint16_t PcBiosSerial::initialise(std::uint16_t base, std::uint8_t parameters) {
  // Three bits index eight divisors, so every value is in range: 0xE3 gives index 7, divisor 12,
  // and LCR 0x03 below.
  std::uint16_t divisor = pc::kBiosDivisors[parameters >> 5];
  board_.out(base + UART_LCR, UART_LCR_DLAB);
  board_.out(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
  board_.out(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
  // Bits 4-0 of the parameters are LCR's word length, stop bits, parity
  // enable and even parity as they stand.
  board_.out(base + UART_LCR, parameters & 0x1F);
  // IER shares its offset with the divisor's high byte, so this must follow the LCR write that
  // drops DLAB.
  board_.out(base + UART_IER, 0);
  return status(base);
}

std::uint16_t PcBiosSerial::send(std::uint16_t base, std::uint8_t byte) {
  board_.out(base + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
  std::uint8_t last = 0;
  // THRE is polled only after DSR and CTS are up together; on failure `last` holds MSR or LSR,
  // whichever wait ran out.
  if (!wait_for_status(base + UART_MSR, UART_MSR_DSR | UART_MSR_CTS, last) ||
      !wait_for_status(base + UART_LSR, UART_LSR_THRE, last)) {
    return static_cast<std::uint16_t>(ax(last, byte) | kTimeout);
  }
  board_.out(base + UART_TX, byte);
  return ax(last, byte);
}

std::uint16_t PcBiosSerial::receive(std::uint16_t base) {
  board_.out(base + UART_MCR, UART_MCR_DTR);
  std::uint8_t last = 0;
  if (!wait_for_status(base + UART_MSR, UART_MSR_DSR, last)) {
    return static_cast<std::uint16_t>(ax(last, last & UART_MSR_DSR) | kTimeout);
  }
  if (!wait_for_status(base + UART_LSR, UART_LSR_DR, last)) {
    return static_cast<std::uint16_t>(ax(last, last & UART_LSR_DR) | kTimeout);
  }
  // Taken from the read that ended the wait, because reading LSR clears these bits.
  std::uint8_t errors = last & UART_LSR_INT_ANY;
  return ax(errors, board_.in(base + UART_RX));
}

std::uint16_t PcBiosSerial::status(std::uint16_t base) {
  // Both reads consume what they report: LSR's error bits and MSR's deltas are cleared.
  std::uint8_t line = board_.in(base + UART_LSR);
  std::uint8_t modem = board_.in(base + UART_MSR);
  return ax(line, modem);
}

bool PcBiosSerial::wait_for_status(std::uint16_t address, std::uint8_t mask, std::uint8_t& last) {
  std::uint64_t deadline = board_.now_ns() + kBiosTimeoutNs;
  for (;;) {
    last = board_.in(address);
    if ((last & mask) == mask) return true;
    // Tested after the read, so the register is polled at least once.
    if (board_.now_ns() >= deadline) return false;
    board_.pass_time(deadline);
  }
}

}  // namespace tamiro
