// The whole test set as an operator meets it, against bmcsim: Veltrane out of band and in band
// with every configured wait at 0, the same commands scripted with ipmitool one process each, and
// a run with every configured wait at 1 second to show that waits are spent asleep. Runs inside a
// network namespace of its own (scripts/bench), where bmcsim may take port 623 of a loopback address.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Bench.h"
#include "E2e.h"
#include "SimRun.h"

namespace {

using namespace bench;

std::string waits(int seconds) {
  std::string s = std::to_string(seconds);
  std::string text = "[TimeOutValues]\n";
  for (const char* key : {"TimeOutLedBlink", "TimeOutPwrOn", "TimeOutPwrOff", "AcpiOffCheckInterval",
                          "AcpiOnCheckInterval", "TimeOutSELReserve", "TimeOutSELGet", "TimeOutSELClear"})
    text += std::string(key) + "=" + s + "\n";
  return text;
}

// A fresh controller for each run (the test set clears its SEL and cycles its power), on the
// loopback address and its in-band socket, with the plug-ins' own reply timeouts.
e2e::SimRunSpec benchSpec() {
  e2e::SimRunSpec spec;
  spec.address = ADDRESS;
  spec.user = USER;
  spec.password = PASSWORD;
  spec.maxSimSeconds = 600;
  spec.timeoutSeconds = 600;
  spec.env = {{"CORVICK_RECEIVE_TIMEOUT_MS", ""}, {"TAMBERIN_IPMI_TIMEOUT_MS", ""}};
  spec.exitCode.reset();  // reported
  return spec;
}

size_t requests(const std::string& simLog) {
  return e2e::count(simLog, " lan rx ") + e2e::count(simLog, " inband rx ");
}

// The longest pause between two lines of the request log: with every configured wait at 0, the
// one wait no setting shortens (the clock's next second after Clear SEL).
double longestPauseMs(const std::string& simLog) {
  std::istringstream lines(simLog);
  double previous = -1, longest = 0;
  for (std::string line; std::getline(lines, line);) {
    double at = std::atof(line.c_str()) * 1000;
    if (previous >= 0 && at - previous > longest) longest = at - previous;
    previous = at;
  }
  return longest;
}

struct RunFigures {
  int exitCode = -1;
  double wallMs = 0;
  double cpuMs = 0;
  long maxRssKb = 0;
  size_t requests = 0;
  size_t rows = 0;
  double fixedWaitMs = 0;
};

RunFigures runVeltrane(int choice, int waitSeconds) {
  e2e::SimRunSpec spec = benchSpec();
  spec.way = choice == 1 ? e2e::Way::OutOfBand : e2e::Way::InBand;
  spec.input = "DCMI\n\n";
  spec.waits = waits(waitSeconds);
  e2e::SimRunner runner;
  RunFigures figures;
  if (!runner.start(spec)) {
    std::fprintf(stderr, "bmcsim did not start\n");
    return figures;
  }
  e2e::SimRunOutcome outcome = runner.program(spec);
  runner.stop(outcome);
  figures.wallMs = outcome.seconds * 1000;
  figures.exitCode = outcome.result.exitCode;
  figures.cpuMs = outcome.result.cpuSeconds * 1000;
  figures.maxRssKb = outcome.result.maxRssKb;
  figures.requests = requests(outcome.simLog);
  figures.fixedWaitMs = longestPauseMs(outcome.simLog);
  for (const char* word : {"  PASS \n", "  FAIL \n", "  SKIPPED \n", "  ABORTED \n"})
    figures.rows += e2e::count(outcome.result.out, word);
  return figures;
}

// One ipmitool process; the password goes through the environment, not the command line.
bool runIpmitool(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"ipmitool", "-I", "lanplus", "-H", ADDRESS, "-U", USER, "-E", "-C", "3"};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("IPMI_PASSWORD", PASSWORD, 1);
    execvp("ipmitool", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The commands of the test set as an operator would script them.
const std::vector<std::vector<std::string>> IPMITOOL_SCRIPT = {
    {"mc", "info"},
    {"dcmi", "discover"},
    {"mc", "guid"},
    {"dcmi", "asset_tag"},
    {"channel", "getciphers", "ipmi", "1"},
    {"sel", "info"},
    {"raw", "0x0a", "0x42"},  // Reserve SEL
    {"sel", "list"},
    {"sel", "clear"},
    {"sel", "info"},
    {"dcmi", "sensors"},
    {"sdr", "info"},
    {"raw", "0x00", "0x00"},  // Get Chassis Capabilities
    {"chassis", "status"},
    {"chassis", "identify"},
    {"raw", "0x06", "0x07"},  // Get ACPI Power State
    {"chassis", "power", "off"},
    {"chassis", "power", "on"},
    {"chassis", "power", "cycle"},
    {"raw", "0x0c", "0x02", "0x01", "0x14", "0x00", "0x00"},  // VLAN ID
    {"raw", "0x0c", "0x02", "0x01", "0x15", "0x00", "0x00"},  // VLAN priority
    {"sol", "info", "1"},
    {"raw", "0x0c", "0x11", "0x02", "0x03", "0x00", "0x00"},  // serial/modem parameters 3, 7, 29
    {"raw", "0x0c", "0x11", "0x02", "0x07", "0x00", "0x00"},
    {"raw", "0x0c", "0x11", "0x02", "0x1d", "0x00", "0x00"},
    {"dcmi", "power", "reading"},
    {"dcmi", "power", "get_limit"},
    {"lan", "print", "1"},
    {"channel", "getaccess", "1"},
    {"session", "info", "all"},
};

struct ToolFigures {
  double wallMs = 0;
  size_t failures = 0;
};

ToolFigures runIpmitoolScript() {
  e2e::SimRunner runner;
  runner.start(benchSpec());
  ToolFigures figures;
  auto start = Clock::now();
  for (const auto& command : IPMITOOL_SCRIPT)
    if (!runIpmitool(command)) ++figures.failures;
  figures.wallMs = milliseconds(Clock::now() - start);
  e2e::SimRunOutcome unused;
  runner.stop(unused);
  return figures;
}

void print(const char* name, const RunFigures& f) {
  std::printf("%-34s exit %d, %zu rows, %zu requests, %9.1f ms wall, %8.1f ms CPU (%.2f %%), peak RSS %ld kB\n",
              name, f.exitCode, f.rows, f.requests, f.wallMs, f.cpuMs, f.wallMs > 0 ? 100 * f.cpuMs / f.wallMs : 0,
              f.maxRssKb);
}

}  // namespace

int main(int argc, char** argv) {
  bool withWaits = !(argc > 1 && std::string(argv[1]) == "--no-waits");
  RunFigures outOfBand = runVeltrane(1, 0);
  print("Veltrane out of band, waits 0:", outOfBand);
  RunFigures inBand = runVeltrane(2, 0);
  print("Veltrane in band, waits 0:", inBand);
  ToolFigures tool = runIpmitoolScript();
  std::printf("%-34s %zu commands (%zu failed), %9.1f ms wall\n", "ipmitool, one process a command:",
              IPMITOOL_SCRIPT.size(), tool.failures, tool.wallMs);
  double beyond = outOfBand.wallMs - outOfBand.fixedWaitMs;
  std::printf("Out-of-band run beyond its fixed wait (%.1f ms, up to the clock's next second): %.1f ms; "
              "ratio to ipmitool: %.4f (aim: at most 0.1)\n",
              outOfBand.fixedWaitMs, beyond, tool.wallMs > 0 ? beyond / tool.wallMs : 0);
  int status = outOfBand.exitCode == 0 && inBand.exitCode == 0 ? 0 : 1;
  if (withWaits) {
    RunFigures waiting = runVeltrane(1, 1);
    print("Veltrane out of band, waits 1 s:", waiting);
    if (waiting.exitCode != 0) status = 1;
  }
  return status;
}
