// One end-to-end run: bmcsim with a scenario and a request log, a userconf.cfg, Veltrane with
// the operator's answers on a pipe; back come the screen, the log file, bmcsim's request log
// and, through hooks on bmcsim's in-band socket, its state before and after.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2e.h"

namespace e2e {

enum class Way { OutOfBand, InBand };  // menu choice 1 (Corvick over RMCP+), 2 (Tamberin on bmcsim's socket)

struct SimRunSpec {
  Way way = Way::OutOfBand;
  std::string scenario = "{}";  // bmcsim's scenario, a JSON object; its "log" key is added
  std::string screen = "summary";
  std::string logToFile = "no";  // anything else: veltrane.log is written and read back
  std::string input;             // typed after the menu choice and, out of band, the password
  std::string address = "127.0.0.1";
  std::string user = "admin";
  std::string password = "e2e-run-pw";
  std::string cipherSuite = "3";
  std::string targetIp;                 // [RMCPP] targetip when not address (a proxy in between)
  std::string rmcppConfig;              // further lines of the [RMCPP] section
  std::string kcs = "[KCS]\n";          // the in-band section
  std::string waits = kZeroWaits;       // the [TimeOutValues] section
  std::string moreConfig;               // further lines at the end of userconf.cfg
  bool bothEndpoints = true;            // bmcsim on the LAN and its socket, whatever the way
  std::vector<std::string> simArgs;     // further bmcsim arguments
  // Installed beside the program: the build's library named by the value under the key's name.
  std::map<std::string, std::string> plugins = {{"Corvick.so", "Corvick.so"}, {"Tamberin.so", "Tamberin.so"}};
  std::optional<std::string> stdinText;  // all that is typed, instead of the choice, password and input
  int maxSimSeconds = 150;
  int receiveTimeoutMs = 1000;          // CORVICK_RECEIVE_TIMEOUT_MS
  int inbandTimeoutMs = 1500;           // TAMBERIN_IPMI_TIMEOUT_MS
  std::map<std::string, std::string> env;  // added to the program's environment, over the defaults;
                                           // an empty timeout leaves the plug-in's own
  int timeoutSeconds = 120;
  std::optional<int> exitCode = 0;      // checked unless empty
  // Called with bmcsim's socket while it runs: before the program starts, after it ended.
  std::function<void(const std::string& socket)> before, after;
};

struct SimRunOutcome {
  RunResult result;
  std::string simLog;  // bmcsim's request log
  std::string log;     // veltrane.log, when the run logs to a file
  double seconds = 0;  // how long the program ran
};

// A folder of its own for each test. run() starts bmcsim, runs the program and stops bmcsim;
// start(), program() (as often as needed) and stop() do it in steps, for runs that share one
// controller.
class SimRunner {
 public:
  SimRunOutcome run(const SimRunSpec& spec);
  bool start(const SimRunSpec& spec);
  SimRunOutcome program(const SimRunSpec& spec);
  void stop(SimRunOutcome& outcome);  // bmcsim's request log, complete once it stopped, into outcome
  std::string socket() const { return dir.file("ipmi.sock"); }
  TempDir dir;

 private:
  std::unique_ptr<BmcSim> sim;
};

// One request on bmcsim's in-band socket: the reply's completion code and data, or nothing
// when the socket gives no answer.
std::optional<std::vector<uint8_t>> inbandRequest(const std::string& socket, uint8_t netFn, uint8_t cmd,
                                                  const std::vector<uint8_t>& data = {});

// The requests bmcsim received of one network function (two hex digits, "0a"), in order, as
// "cmd data" ("43 01 00 00 00 00 10", "42"); only the commands listed, or all when none are.
std::vector<std::string> receivedRequests(const std::string& simLog, const std::string& netFn,
                                          const std::vector<std::string>& commands = {});

}  // namespace e2e
