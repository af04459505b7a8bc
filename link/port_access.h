// The one routine through which the printer protocol touches the serial
// port, in BIOS mode (IMODOESCRITA 0) or direct mode (any other value).
#pragma once

#include <cstdint>

#include "front/run.h"

namespace tamiro {

// Functions of COMMSERIAL (those of the BIOS serial service).
inline constexpr std::uint8_t kSerialInit = 0;
inline constexpr std::uint8_t kSerialSend = 1;
inline constexpr std::uint8_t kSerialReceive = 2;
inline constexpr std::uint8_t kSerialStatus = 3;

// Bits of the status word: line status in the high byte, modem status low.
inline constexpr std::uint16_t kStatusDataReady = 0x100;
inline constexpr std::uint8_t kModemCts = 0x10;

std::uint16_t COMMSERIAL(Run& run, std::uint8_t reg_ah, std::uint8_t reg_al, std::uint16_t reg_dx);
void RTSPORTA(Run& run, std::uint16_t status, std::uint16_t portai);

}  // namespace tamiro
