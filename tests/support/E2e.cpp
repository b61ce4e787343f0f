/*
 * Starts programs as child processes for end-to-end tests and prepares the files they need.
 * installProgram copies the program and its plug-ins from the build directory into a directory
 * such as a TempDir, which its destructor normally deletes. run forks the program with piped
 * stdin, stdout and stderr, writes the input and drains both outputs in one poll loop until they
 * close or a deadline kills the child, then returns the text with the exit code and resource use.
 * BmcSim starts the simulator through the same execProgram, reads its first line to learn whether
 * it listens, and terminates it in stop or its destructor.
 */
#include "E2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

// An INI-style [TimeOutValues] section that sets each listed timeout to 0.
const char* const kZeroWaits =
    "[TimeOutValues]\nTimeOutLedBlink=0\nTimeOutPwrOn=0\nTimeOutPwrOff=0\nAcpiOffCheckInterval=0\n"
    "AcpiOnCheckInterval=0\nTimeOutSELReserve=0\nTimeOutSELGet=0\nTimeOutSELClear=0\n";

std::string binDir() { return VELTRANE_BIN_DIR; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // Uses TMPDIR when it is set and non-empty, else /tmp; mkdtemp replaces the six X's in the
  // writable copy with a unique suffix and creates the directory.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veltrane-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir = buffer.data();
}

TempDir::~TempDir() {
  // Setting VELTRANE_KEEP_TEMP to any value, even an empty one, keeps the directory; a failing
  // removal is ignored.
  if (std::getenv("VELTRANE_KEEP_TEMP") != nullptr) return;
  std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string rather than an error, the same as an empty
  // file.
  text << file.rdbuf();
  return text.str();
}

void copyFile(const std::string& from, const std::string& to, bool executable) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + from);
  {
    // The inner scope closes and flushes the copy before chmod runs; chmod's result is not
    // checked.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!out) throw std::runtime_error("cannot write " + to);
  }
  chmod(to.c_str(), executable ? 0755 : 0644);
}

std::string installProgram(const std::string& dir, const std::map<std::string, std::string>& plugins) {
  std::string program = dir + "/Veltrane";
  copyFile(binDir() + "/Veltrane", program, true);
  // Plug-ins are copied under their installed names without the executable bit; only the program
  // gets 0755.
  for (const auto& [installedName, builtName] : plugins) copyFile(binDir() + "/" + builtName, dir + "/" + installedName);
  return program;
}

namespace {

// End of file or any error other than EINTR and EAGAIN marks the stream closed; an interrupted or
// empty read leaves it open for the next poll.
void appendAvailable(int fd, std::string& to, bool& open) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof(buffer));
  if (n > 0) {
    to.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

// In a forked child: becomes program with args; never returns.
[[noreturn]] void execProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult run(const std::string& program, const std::string& cwd, const std::string& stdinText,
              const std::map<std::string, std::string>& env, int timeoutSeconds,
              const std::vector<std::string>& args) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child wires the pipes to fds 0 to 2 and closes every original end, so the parent sees
    // end of file on stdout and stderr once the child exits; a failed chdir exits with 126, a
    // failed exec with 127.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // The in-band plug-in must never reach the test machine's own controller.
    setenv("TAMBERIN_IPMI_SOCKET", (cwd + "/no-controller.sock").c_str(), 1);
    // Caller entries are set after the socket path, so env can override TAMBERIN_IPMI_SOCKET.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execProgram(program, args);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Ignoring SIGPIPE turns a write to a child that closed its stdin into an EPIPE error, which
  // closes the input below instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  // The whole input is written up front; a program that stops reading early gets EPIPE.
  size_t written = 0;
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (outOpen || errOpen || inPipe[1] >= 0) {
    // Closing stdin once everything is written gives the child end of file; with empty input this
    // happens on the first pass.
    if (inPipe[1] >= 0 && written >= stdinText.size()) {
      close(inPipe[1]);
      inPipe[1] = -1;
    }
    pollfd fds[3];
    int n = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIndex = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIndex = n++; }
    if (inPipe[1] >= 0) { fds[n] = {inPipe[1], POLLOUT, 0}; inIndex = n++; }
    if (n == 0) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline the child is killed and the loop ends with timedOut set; output gathered so
    // far is kept.
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Waits at most 200 ms per pass so the deadline is checked regularly; an interrupted poll or
    // an idle slice simply loops back, and a hang-up shows in revents, which the read then sees as
    // end of file.
    int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 200)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (outIndex >= 0 && fds[outIndex].revents != 0) appendAvailable(outPipe[0], result.out, outOpen);
    if (errIndex >= 0 && fds[errIndex].revents != 0) appendAvailable(errPipe[0], result.err, errOpen);
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      ssize_t w = write(inPipe[1], stdinText.data() + written, stdinText.size() - written);
      if (w > 0) {
        written += static_cast<size_t>(w);
      } else if (errno != EAGAIN && errno != EINTR) {
        close(inPipe[1]);
        inPipe[1] = -1;
      }
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  rusage usage{};
  // wait4 reaps the child, including one killed above, and fills in its resource use; exitCode is
  // set only for a normal exit, not for death by a signal.
  wait4(pid, &status, 0, &usage);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // User and system time are summed: 1 s 600000 us of user time plus 0 s 500000 us of system time
  // gives 2.1 seconds.
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

size_t count(const std::string& haystack, const std::string& needle) {
  if (needle.empty()) return 0;
  size_t n = 0;
  // Counts non-overlapping matches, resuming after each one: "aa" occurs twice in "aaaa", and an
  // empty needle gives 0.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

BmcSim::BmcSim(const std::vector<std::string>& args) {
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    close(outPipe[0]);
    close(outPipe[1]);
    std::string program = binDir() + "/bmcsim";
    execProgram(program, args);
  }
  close(outPipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reads the first line one byte at a time for up to 10 seconds; started is set only when that
  // line begins with "bmcsim listening on ", and an end of file before a newline leaves started as
  // it was.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd = {outPipe[0], POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char c;
    if (read(outPipe[0], &c, 1) != 1) break;
    if (c == '\n') {
      started = line.rfind("bmcsim listening on ", 0) == 0;
      break;
    }
    line.push_back(c);
  }
  close(outPipe[0]);
}

// Sends SIGTERM and waits; pid is reset so later calls, including the destructor's, return -1. The
// result is the exit status, or -1 after death by a signal.
int BmcSim::stop() {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BmcSim::~BmcSim() { stop(); }

}  // namespace e2e
