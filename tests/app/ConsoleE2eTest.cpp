// The console layer through a pipe and through a real (pseudo) terminal, driven by console_probe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "E2e.h"

namespace {

std::string probe() { return e2e::binDir() + "/console_probe"; }

}  // namespace

TEST(ConsoleThroughAPipe, ReadsAnswerThePromptsLineByLine) {
  struct Case {
    std::vector<std::string> operations;
    std::string input;
    std::string reported;
  } cases[] = {
      // The menu, the password, the host name and the pause of a whole run.
      {{"int", "password", "word", "anykey", "char"}, "1\npw\nDCMI\n\n",
       "int 1 1\npassword [pw]\nword 1 DCMI\nanykey\nchar -1\n"},
      // Discarding drops the rest of the line a read left behind, never a line no read reached.
      {{"int", "discard", "word"}, "5 rest of line\nnext\n", "int 1 5\nword 1 next\n"},
      {{"word", "discard", "word"}, "a b\nc d\n", "word 1 a\nword 1 c\n"},
      {{"discard", "word"}, "x\n", "word 1 x\n"},
      {{"int", "discard", "discard", "word"}, "1\n2\n", "int 1 1\nword 1 2\n"},
      {{"char", "discard", "char"}, "ab\ncd\n", "char 97\nchar 99\n"},
      {{"char", "discard", "char"}, "\nxy\n", "char 10\nchar 120\n"},
      // A word is no number and stays for the next read.
      {{"int", "word"}, "abc\n", "int 0 -12345\nword 1 abc\n"},
      {{"int", "int", "int", "int"}, "99999999999 -99999999999 +7 -x\n",
       "int 1 2147483647\nint 1 -2147483648\nint 1 7\nint 0 -12345\n"},
      // A key is the next character, a line feed is Enter, and so is the end of input.
      {{"key", "key", "key", "key"}, "a\b\n", "key 97\nkey 8\nkey 13\nkey 13\n"},
      // Keys past the 20th are dropped up to Enter, not left for the next prompt.
      {{"password", "word"}, "abcdefghijklmnopqrstuvwxyz\nnext\n", "password [abcdefghijklmnopqrst]\nword 1 next\n"},
      {{"password", "word"}, "pw\r\nnext\n", "password [pw]\nword 1 next\n"},
      {{"password", "word"}, "ab\b\bc\b\bd\n", "password [d]\nword 0 -\n"},
      // With standard input at its end every read returns at once.
      {{"int", "word", "char", "key", "discard", "anykey", "password"}, "",
       "int -1 -12345\nword 0 -\nchar -1\nkey 13\nanykey\npassword []\n"},
  };
  for (const Case& c : cases) {
    e2e::TempDir dir;
    e2e::RunResult result = e2e::run(probe(), dir.path(), c.input, {}, 20, c.operations);
    EXPECT_FALSE(result.timedOut) << c.input;
    EXPECT_EQ(result.exitCode, 0) << c.input;
    EXPECT_EQ(result.err, c.reported) << c.input;
  }
}

TEST(ConsoleThroughAPipe, ClosedStandardInputIsTheEndOfInput) {
  e2e::TempDir dir;
  e2e::RunResult result =
      e2e::run("/bin/sh", dir.path(), "", {}, 20, {"-c", "exec \"$0\" int key anykey password <&-", probe()});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "int -1 -12345\nkey 13\nanykey\npassword []\n");
}

// A 5 MB line at the password prompt, from a pipe: keys past the 20th are dropped up to Enter,
// and whether standard input is a terminal is asked once per read of it, not once per byte
// (5 million failing queries took about 10 seconds).
TEST(ConsoleThroughAPipe, LongLineAsksWhetherInputIsATerminalOncePerRead) {
  const size_t lineLength = 5 * 1024 * 1024;
  e2e::TempDir dir;
  auto start = std::chrono::steady_clock::now();
  e2e::RunResult result = e2e::run(e2e::binDir() + "/console_query_probe", dir.path(),
                                   std::string(lineLength, 'x') + "\nnext\n", {}, 60, {"password", "word"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  const std::string reported = "password [" + std::string(20, 'x') + "]\nword 1 next\nterminal queries ";
  ASSERT_EQ(result.err.rfind(reported, 0), 0u) << result.err.substr(0, 200);
  long queries = std::stol(result.err.substr(reported.size()));
  // A read takes at most 4096 bytes, so at least 1280 reads; allow reads of a few hundred bytes.
  EXPECT_LT(queries, 20000) << "one terminal query per byte is back";
  EXPECT_GT(queries, 0);
  RecordProperty("seconds", std::to_string(seconds));
}

TEST(ConsoleThroughAPipe, PasswordPromptEchoesAsterisksAndErasesWithBackspace) {
  e2e::TempDir dir;
  e2e::RunResult result = e2e::run(probe(), dir.path(), "\bsx\becret\n", {}, 20, {"password"});
  EXPECT_EQ(result.out,
            "\nEnter Password corresponding to UserName <admin>, press 'ENTER'\nPASSWORD:  \n"
            "**\b \b*****");
  EXPECT_EQ(result.err, "password [secret]\n");
}

namespace {

// console_probe with a pseudo terminal as its controlling terminal and standard streams.
class TerminalProbe {
 public:
  explicit TerminalProbe(const std::vector<std::string>& operations) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave, &initial);
    pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      close(slave);
      std::string program = probe();
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& operation : operations) argv.push_back(const_cast<char*>(operation.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalProbe() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool started() const { return pid > 0; }
  bool hasTerminal() const { return master >= 0; }
  // Reads what the terminal shows until it holds text (or a few seconds pass).
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) readSome(100);
    return shown.find(text) != std::string::npos;
  }
  void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
  void signal(int number) { kill(pid, number); }
  // Waits for the probe to end; its status.
  int finish() {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) readSome(50);
    readSome(50);
    pid = -1;
    return status;
  }
  termios now() const {
    termios settings{};
    tcgetattr(slave, &settings);
    return settings;
  }
  const termios& before() const { return initial; }
  const std::string& screen() const { return shown; }

 private:
  void readSome(int milliseconds) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return;
    char buffer[512];
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n > 0) shown.append(buffer, static_cast<size_t>(n));
  }

  int master = -1, slave = -1;
  pid_t pid = -1;
  termios initial{};
  std::string shown;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN];
}

}  // namespace

TEST(ConsoleOnATerminal, PasswordIsNotEchoedAndTheTerminalIsRestored) {
  TerminalProbe terminal({"password", "word"});
  if (!terminal.hasTerminal()) GTEST_SKIP() << "no pseudo terminals here";
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("PASSWORD:  "));
  EXPECT_EQ(terminal.now().c_lflag & (ICANON | ECHO), 0u) << "no echo, one key at a time while the prompt reads";
  terminal.type("hidd\x7fn\r");  // DEL is the terminal's Backspace, CR its Enter
  ASSERT_TRUE(terminal.waitFor("password [hidn]"));
  size_t promptEnd = terminal.screen().find("PASSWORD:  ") + 11;
  EXPECT_EQ(terminal.screen().substr(promptEnd, terminal.screen().find("password [") - promptEnd), "\r\n****\b \b*")
      << "only asterisks are shown";
  EXPECT_TRUE(sameModes(terminal.now(), terminal.before()));
  terminal.type("host\n");  // echoed again, read as a line
  ASSERT_TRUE(terminal.waitFor("word 1 host"));
  int status = terminal.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(terminal.screen().find("host"), std::string::npos);
}

TEST(ConsoleOnATerminal, InterruptDuringThePromptRestoresTheTerminal) {
  TerminalProbe terminal({"password"});
  if (!terminal.hasTerminal()) GTEST_SKIP() << "no pseudo terminals here";
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("PASSWORD:  "));
  terminal.type("a");
  ASSERT_TRUE(terminal.waitFor("*"));
  terminal.type("\x03");  // the terminal's interrupt character
  int status = terminal.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(sameModes(terminal.now(), terminal.before()));
}

TEST(ConsoleOnATerminal, StopSignalRestoresTheTerminalAndContinuingResumesKeyMode) {
  TerminalProbe terminal({"password"});
  if (!terminal.hasTerminal()) GTEST_SKIP() << "no pseudo terminals here";
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("PASSWORD:  "));
  terminal.type("a");
  ASSERT_TRUE(terminal.waitFor("*"));
  // The probe leads a process group of its own that no job control watches, so the stop itself
  // is discarded and the handler goes straight on to key mode again.
  terminal.signal(SIGTSTP);
  usleep(200 * 1000);  // lets the handler finish before the next key arrives
  terminal.type("b\r");
  ASSERT_TRUE(terminal.waitFor("password [ab]"));
  int status = terminal.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(terminal.screen().find("b\r"), std::string::npos) << "b is not echoed";
  EXPECT_TRUE(sameModes(terminal.now(), terminal.before()));
}
