// Waiting in a test for something another thread or process brings about:
// eventually(condition) asks the condition every few milliseconds until it
// holds or kGenerous has passed, and says whether it held. The deadline is
// generous (a loaded machine, a sanitizer build) because it is only ever
// spent when the test fails; a test never waits a fixed time instead.
#pragma once

#include <chrono>
#include <thread>

namespace tamiro::testing {

inline constexpr std::chrono::seconds kGenerous{30};

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds within = kGenerous) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tamiro::testing
