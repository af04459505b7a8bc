// The host's monotonic clock and sleeps on it.
//
// Every wait of the host machine is measured against CLOCK_MONOTONIC and
// sleeps (clock_nanosleep to an absolute deadline), so a signal that cuts a
// sleep short only makes it resume, and nothing ever spins.
#pragma once

#include <time.h>

#include <cstdint>

namespace tamiro {

// CLOCK_MONOTONIC in nanoseconds.
std::uint64_t monotonic_now_ns();

// Sleeps until the monotonic clock reads `deadline_ns` (at once when it has).
void sleep_until_ns(std::uint64_t deadline_ns);

// The time left until `deadline_ns`, as a timespec for ppoll (zero when past).
timespec time_left(std::uint64_t deadline_ns);

}  // namespace tamiro
