// A receive routine as the port driver has one, for the tests of a
// machine's interrupts: drains COM1's UART, then ends the interrupt
// (unless told not to), and notes what it saw. Installed as
// InterruptHandler{&ReceiveRoutine::run, &routine}.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/platform.h"
#include "platform/pc/pc_hardware.h"

namespace tamiro::testing {

struct ReceiveRoutine {
  Platform* pc = nullptr;
  // The processor's interrupt flag, as the machine tells it.
  std::function<bool()> interrupts_enabled;
  bool send_eoi = true;
  int calls = 0;
  bool flag_seen_set = false;
  std::uint64_t first_call_us = 0;
  std::string received;

  static void run(void* context) {
    ReceiveRoutine& r = *static_cast<ReceiveRoutine*>(context);
    constexpr std::uint16_t kCom1 = pc::kComBases[0];
    if (r.calls++ == 0) r.first_call_us = r.pc->monotonic_us();
    if (r.interrupts_enabled()) r.flag_seen_set = true;
    while (r.pc->port_in(kCom1 + uart::UART_LSR) & uart::UART_LSR_DR) {
      r.received.push_back(static_cast<char>(r.pc->port_in(kCom1 + uart::UART_RX)));
    }
    if (r.send_eoi) r.pc->port_out(pic::kCommandPort, pic::kNonSpecificEoi);
  }
};

}  // namespace tamiro::testing
