// What both benchmarks share: the simulated controller's address and account, and the clock.
#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

const char* const ADDRESS = "127.0.0.1";
const char* const USER = "bench";
const char* const PASSWORD = "bench-password";

inline double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace bench
