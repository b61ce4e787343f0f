// Linked into console_query_probe: counts the terminal queries (isatty) that the program makes
// and reports their number on standard error as the program ends, after console_probe's lines.
// The query itself is glibc's: a terminal is a descriptor whose attributes can be read.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {

long terminalQueries = 0;

struct QueryReport {
  ~QueryReport() { std::fprintf(stderr, "terminal queries %ld\n", terminalQueries); }
} report;

}  // namespace

extern "C" int isatty(int fd) __THROW {
  ++terminalQueries;
  termios attributes;
  return tcgetattr(fd, &attributes) == 0 ? 1 : 0;
}
