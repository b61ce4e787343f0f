#include "Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Whether standard input is a terminal, asked at most once per read of it: a key read from a
// pipe must not cost a failing terminal query per byte. -1: not asked since the last read.
int stdinTerminal = -1;

bool stdinIsTerminal() {
  if (stdinTerminal < 0) stdinTerminal = isatty(STDIN_FILENO) ? 1 : 0;
  return stdinTerminal == 1;
}

// Standard input, read by this layer alone, so that key reads and line reads share one buffer.
class InputStream {
 public:
  // Next byte without taking it; -1 at end of input.
  int peek() {
    if (next == filled && !fill()) return -1;
    return static_cast<unsigned char>(buffer[next]);
  }
  int get() {
    int c = peek();
    if (c >= 0) ++next;
    return c;
  }
  // Like get, and the byte is overwritten in the buffer: unechoed keys are secrets.
  int take() {
    int c = get();
    if (c >= 0) buffer[next - 1] = '\0';
    return c;
  }
  // A line read stopped inside a line: its rest is what "pending input" means.
  bool lineOpen = false;

 private:
  bool fill() {
    if (endOfInput) return false;
    std::fflush(stdout);
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
      stdinTerminal = -1;
      if (n > 0) {
        next = 0;
        filled = static_cast<size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      endOfInput = true;  // end of the stream, a closed descriptor or a read error
      return false;
    }
  }

  char buffer[4096];
  size_t next = 0;
  size_t filled = 0;
  bool endOfInput = false;
};

InputStream& input() {
  static InputStream stream;
  return stream;
}

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips white space as scanf does; false at end of input. Afterwards a line is open.
bool skipBlanks(InputStream& in) {
  while (isBlank(in.peek())) in.get();
  if (in.peek() < 0) {
    in.lineOpen = false;
    return false;
  }
  in.lineOpen = true;
  return true;
}

// Terminal settings to come back to, and those of key mode, kept where a signal handler can
// reach them.
termios savedTerminal;
termios keyTerminal;
volatile sig_atomic_t terminalChanged = 0;
int keyModeDepth = 0;

const int restoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
const size_t restoringSignalCount = sizeof(restoringSignals) / sizeof(restoringSignals[0]);
struct sigaction previousActions[restoringSignalCount];

void restoreTerminal() {
  if (terminalChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalChanged = 0;
  }
}

void restoreTerminalOnSignal(int signalNumber) {
  restoreTerminal();
  // The default action follows at once: the program ends, or stops for SIGTSTP.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(signalNumber, &defaultAction, &ours);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signalNumber);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  raise(signalNumber);
  // Only a stopped program gets here, once it continues: back to key mode.
  sigaction(signalNumber, &ours, nullptr);
  terminalChanged = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) != 0) terminalChanged = 0;
}

void restoreTerminalAtExit() { restoreTerminal(); }

bool enterKeyMode() {
  if (!stdinIsTerminal() || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
  static bool exitHookInstalled = false;
  if (!exitHookInstalled) {
    std::atexit(restoreTerminalAtExit);
    exitHookInstalled = true;
  }
  keyTerminal = savedTerminal;
  keyTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
  keyTerminal.c_cc[VMIN] = 1;
  keyTerminal.c_cc[VTIME] = 0;
  struct sigaction action {};
  action.sa_handler = restoreTerminalOnSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < restoringSignalCount; ++i) {
    sigaction(restoringSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(restoringSignals[i], &action, nullptr);
  }
  terminalChanged = 1;  // before the change, so that a signal arriving meanwhile restores it
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) != 0) terminalChanged = 0;
  return true;
}

void leaveKeyMode() {
  restoreTerminal();
  for (size_t i = 0; i < restoringSignalCount; ++i) sigaction(restoringSignals[i], &previousActions[i], nullptr);
}

}  // namespace

void consolePrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

int consoleScanInt(int* value) {
  InputStream& in = input();
  if (!skipBlanks(in)) return -1;
  bool negative = false;
  if (in.peek() == '-' || in.peek() == '+') negative = in.get() == '-';
  if (in.peek() < '0' || in.peek() > '9') return 0;
  long long number = 0;
  while (in.peek() >= '0' && in.peek() <= '9') {
    int digit = in.get() - '0';
    if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + digit;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  *value = static_cast<int>(number);
  return 1;
}

bool consoleReadWord(std::string* word, std::size_t maxLength) {
  InputStream& in = input();
  if (!skipBlanks(in)) return false;
  word->clear();
  while (in.peek() >= 0 && !isBlank(in.peek())) {
    if (word->size() == maxLength) {
      while (in.peek() >= 0 && in.peek() != '\n') in.get();
      break;
    }
    word->push_back(static_cast<char>(in.get()));
  }
  return true;
}

void consoleDiscardPending() {
  InputStream& in = input();
  if (!in.lineOpen) return;
  for (int c = in.get(); c >= 0 && c != '\n'; c = in.get()) {
  }
  in.lineOpen = false;
}

int consoleGetChar() {
  InputStream& in = input();
  int c = in.get();
  in.lineOpen = c >= 0 && c != '\n';
  return c;
}

int consoleGetKeyNoEcho() {
  ConsoleKeyMode keyMode;
  InputStream& in = input();
  int c = in.take();
  if (c < 0 || c == '\n') {
    in.lineOpen = false;
    return '\r';
  }
  if (c == 0x7f && stdinIsTerminal()) return 0x08;  // the terminal's Backspace
  return c;
}

ConsoleKeyMode::ConsoleKeyMode() : active(false) {
  if (keyModeDepth == 0 && !enterKeyMode()) return;
  ++keyModeDepth;
  active = true;
}

ConsoleKeyMode::~ConsoleKeyMode() {
  if (!active) return;
  if (--keyModeDepth == 0) leaveKeyMode();
}
