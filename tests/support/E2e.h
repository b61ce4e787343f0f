// Helpers for tests that run the real binaries: a scratch folder holding a copy of the
// program and its plug-ins, a child process with input on a pipe, and the simulated controller.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

std::string binDir();  // where the build puts Veltrane, the plug-ins and bmcsim

// The [TimeOutValues] section of a userconf.cfg with every configured wait at 0.
extern const char* const kZeroWaits;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return dir; }
  std::string file(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);  // empty when missing
void copyFile(const std::string& from, const std::string& to, bool executable = false);

// Copies Veltrane into dir and, for each entry, the library named by the value from the
// build folder under the key's name ("Corvick.so" -> "script_plugin.so", say). By default
// the real plug-ins.
std::string installProgram(const std::string& dir,
                           const std::map<std::string, std::string>& plugins = {{"Corvick.so", "Corvick.so"},
                                                                                 {"Tamberin.so", "Tamberin.so"}});

struct RunResult {
  int exitCode = -1;  // the low 8 bits of the status; -1 when killed
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
  double cpuSeconds = 0;  // user and system time of the program
  long maxRssKb = 0;      // its peak resident memory
};

// Runs program in cwd with stdinText on its standard input (closed afterwards), extra
// environment entries added, and kills it after timeoutSeconds. TAMBERIN_IPMI_SOCKET names a
// socket that does not exist unless env sets it, so no test reaches the machine's /dev/ipmi0.
RunResult run(const std::string& program, const std::string& cwd, const std::string& stdinText,
              const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 60,
              const std::vector<std::string>& args = {});

// Number of times needle occurs in haystack.
size_t count(const std::string& haystack, const std::string& needle);

// The simulated controller as a child process: started with the given arguments, ready once
// it printed its listening line, stopped with SIGTERM when destroyed.
class BmcSim {
 public:
  explicit BmcSim(const std::vector<std::string>& args);
  ~BmcSim();
  BmcSim(const BmcSim&) = delete;
  BmcSim& operator=(const BmcSim&) = delete;
  bool ready() const { return started; }
  const std::string& firstLine() const { return line; }
  int stop();  // SIGTERM, wait, exit code

 private:
  pid_t pid = -1;
  bool started = false;
  std::string line;
};

}  // namespace e2e
