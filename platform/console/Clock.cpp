/*
 * Wraps time(), nanosleep() and localtime_r() with strftime() to give whole-second time, short
 * sleeps and 8-character local date and time strings.
 */
#include "Clock.h"

#include <cerrno>

std::time_t clockSeconds() { return std::time(nullptr); }

void clockSleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal that interrupts the sleep leaves the unslept remainder in delay, and the loop sleeps
  // only that.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

namespace {

void formatLocalNow(char* buffer, const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Both formats give exactly 8 characters plus the terminator; any other outcome leaves an empty
  // string.
  if (localtime_r(&now, &local) == nullptr || std::strftime(buffer, 9, format, &local) != 8) {
    buffer[0] = '\0';
  }
}

}  // namespace

void clockLocalDate(char* date) { formatLocalNow(date, "%m/%d/%y"); }
void clockLocalTime(char* time) { formatLocalNow(time, "%H:%M:%S"); }
