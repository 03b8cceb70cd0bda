// Monotonic time and sleeping.
#pragma once
#include <cstdint>

// Nanoseconds on a clock that never jumps; the origin is arbitrary.
uint64_t plat_now_ns();

// Sleeps at least `ns` nanoseconds.
void plat_sleep_ns(uint64_t ns);

// Returns at the monotonic time `deadline_ns` as closely as the system allows:
// sleeps until shortly before it, then spins the rest. Returns at once when it has passed.
void plat_wait_until_ns(uint64_t deadline_ns);
