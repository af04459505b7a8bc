// The serial link's state: what the port access primitive (COMMSERIAL,
// link/port_access.h) and the COM-port driver (INIT_COM ... CLOSE_COM,
// link/com_driver.h) keep between their calls, under the names the program
// has always given it.
//
// A SerialLink borrows its machine and the front's choice of port and mode
// (IPORTA, IMODOESCRITA: read from the profile at start-up, and read here at
// every call, so a change the front makes is seen at once); all three must
// outlive it. It owns the driver's port table and receive ring and the
// primitive's last byte and status word. While the driver is open, the
// machine's vector points at the link (SERIALCOMM_INT's context): close it
// (CLOSE_COM) before the link is destroyed.
//
// Every byte the primitive sends or receives is told to `observer` when one
// is set (a trace); the link asks nothing of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/platform.h"

namespace tamiro {

// Hears every byte that passes the port through COMMSERIAL.
class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  virtual void byte(std::uint8_t b) = 0;
};

// One entry of the COM port table of the port driver.
struct comm_obj {
  std::uint16_t ADDR_PORT = 0;   // base I/O address of the port's UART
  std::uint16_t IRQ = 0;         // interrupt line at the 8259
  std::uint16_t MASK_IRQ = 0;    // 1 << IRQ, the line's bit in the mask register
  InterruptHandler oldportlisr;  // the handler found on the line's vector
};

inline constexpr std::size_t kRingSize = 40000;  // receive ring of the port driver

struct SerialLink {
  SerialLink(Platform& machine, const std::int16_t& port, const std::int16_t& mode)
      : platform(machine), IPORTA(port), IMODOESCRITA(mode) {}
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  Platform& platform;
  const std::int16_t& IPORTA;        // 0 = COM1 ... 3 = COM4
  const std::int16_t& IMODOESCRITA;  // 0 = BIOS serial service, else the UART directly

  // --- Port access primitive -----------------------------------------------
  std::uint8_t CBYTELIDO = 0;
  std::uint16_t PORTASERIAL = 0;
  std::uint16_t reg_ax = 0;

  // --- COM-port driver -------------------------------------------------------
  std::array<comm_obj, 4> COM_INFO{};
  std::uint8_t WHICH_COM = 0;
  std::array<std::uint8_t, kRingSize + 1> BUFIN{};
  std::uint16_t PTR_INS = 0;
  std::uint16_t PTR_RET = 0;
  std::uint8_t TEM_DADO = 0;

  // nullptr unless the run is traced.
  LinkObserver* observer = nullptr;
};

}  // namespace tamiro
