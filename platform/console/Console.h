// Console input and output of the C runtime, in the forms the program uses.
//
// Standard output is flushed before every read that may block. When standard input is not a
// terminal, every read takes the next bytes of the stream, and at end of input each read
// returns at once (nothing can hang).
#pragma once

#include <string>

// Formatted output straight to the console (never a log sink), flushed.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// scanf("%d"): 1 when a number was read into *value, 0 for input that is no number, -1 at end
// of input. *value is untouched unless a number was read. A number beyond the range of int
// gives INT_MAX or INT_MIN.
int consoleScanInt(int* value);

// scanf("%s"): skips white space and reads one word; false at end of input. A word longer than
// maxLength keeps its first maxLength characters, and the rest of its line is dropped (the line
// end stays pending).
bool consoleReadWord(std::string* word, std::size_t maxLength = std::string::npos);

// Drops what a formatted read left pending: the rest of its line, never input no read reached.
void consoleDiscardPending();

// getchar(): the next character, -1 at end of input.
int consoleGetChar();

// _getch(): one key without echo; Enter arrives as '\r', Backspace as 0x08. At end of input
// (or when no key can be read) the result is '\r'.
int consoleGetKeyNoEcho();

// While one exists, a terminal on standard input stays in no-echo, one-key mode, so that keys
// typed between two consoleGetKeyNoEcho calls are not echoed either. The terminal's settings
// come back when it is destroyed, at exit, and on a signal that ends the program. Does nothing
// when standard input is not a terminal.
class ConsoleKeyMode {
 public:
  ConsoleKeyMode();
  ~ConsoleKeyMode();
  ConsoleKeyMode(const ConsoleKeyMode&) = delete;
  ConsoleKeyMode& operator=(const ConsoleKeyMode&) = delete;

 private:
  bool active;
};
