// Times connect + Get Device ID + disconnect through the Corvick plug-in against bmcsim, the same
// work done by ipmitool, and one whole out-of-band run of Veltrane. Runs inside a network
// namespace of its own (scripts/bench), where bmcsim may take port 623 of a loopback address.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench.h"
#include "E2e.h"
#include "LoadedPlugin.h"
#include "SimRun.h"

namespace {

using namespace bench;

// Mean and median are milliseconds over successful rounds only; both stay 0 when no round
// succeeded, and failed rounds are only counted.
struct Timing {
  double mean = 0;
  double median = 0;
  int failures = 0;
};

// Takes the samples by value, so sorting leaves the caller's vector alone. The median is the
// sorted element at size/2, which for an even count is the upper middle: {4,1,3,2} sorts to
// {1,2,3,4}, giving a median of 3 and a mean of 2.5.
Timing summarise(std::vector<double> samples, int failures) {
  Timing t;
  t.failures = failures;
  if (samples.empty()) return t;
  std::sort(samples.begin(), samples.end());
  for (double s : samples) t.mean += s;
  t.mean /= static_cast<double>(samples.size());
  t.median = samples[samples.size() / 2];
  return t;
}

// Configures the plug-in once per suite, then times each round from connect to disconnect. A round
// counts only if connect, Get Device ID and disconnect all return 0 and the completion code is 0.
Timing timeCorvick(corvick_test::LoadedPlugin& plugin, const std::string& suite, int rounds) {
  plugin.configure({{"targetip", ADDRESS}, {"username", USER}, {"password", PASSWORD}, {"ciphersuite", suite}});
  std::vector<double> samples;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    IpmiResponse response;
    bool ok = plugin.fn.Dcmi_Connect() == 0 && plugin.getDeviceId(response) == 0 && response.compCode == 0;
    // Disconnect is the left operand, so it runs even when connect or the request failed and
    // short-circuiting skipped the rest.
    ok = plugin.fn.Dcmi_Disconnect() == 0 && ok;
    if (ok) {
      samples.push_back(milliseconds(Clock::now() - start));
    } else {
      ++failures;
    }
  }
  return summarise(samples, failures);
}

// One ipmitool run; the password goes through the environment, not the command line.
bool runIpmitool(const std::string& suite) {
  // In the child, stdout and stderr go to /dev/null so the tool's output stays out of the table.
  // The password is set only in the child's environment, where -E reads it. execlp returns only on
  // failure, and _exit(127) then ends the child without running exit handlers or flushing stdio
  // buffers copied from the parent.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("IPMI_PASSWORD", PASSWORD, 1);
    execlp("ipmitool", "ipmitool", "-I", "lanplus", "-H", ADDRESS, "-U", USER, "-E", "-C", suite.c_str(), "-N", "1",
           "-R", "1", "mc", "info", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A round succeeds only on a normal exit with status 0; death by signal, and exec failure (127),
  // count as failures.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each sample includes fork, exec, the whole tool run and waitpid, so process start-up is part of
// the time.
Timing timeIpmitool(const std::string& suite, int rounds) {
  std::vector<double> samples;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (runIpmitool(suite)) {
      samples.push_back(milliseconds(Clock::now() - start));
    } else {
      ++failures;
    }
  }
  return summarise(samples, failures);
}

// Menu choice 1 with every configured wait at 0, against the controller main() started; wall
// time and the program's peak memory.
void timeWholeRun() {
  e2e::SimRunSpec spec;
  spec.address = ADDRESS;
  spec.user = USER;
  spec.password = PASSWORD;
  spec.input = "\n\n\n\n";
  spec.kcs = "";
  spec.bothEndpoints = false;
  spec.env = {{"CORVICK_RECEIVE_TIMEOUT_MS", ""}, {"TAMBERIN_IPMI_TIMEOUT_MS", ""}};  // the plug-ins' own
  spec.timeoutSeconds = 300;
  spec.exitCode.reset();  // reported
  e2e::SimRunner runner;
  e2e::SimRunOutcome outcome = runner.program(spec);
  const e2e::RunResult& result = outcome.result;
  size_t fixedWaits = e2e::count(result.out, "Waiting for ");
  std::printf("Whole out-of-band run (choice 1, suite 3, zero configured waits): exit %d, %.0f ms wall, "
              "peak RSS %ld kB, %zu waiting lines, %zu result lines\n",
              result.exitCode, outcome.seconds * 1000, result.maxRssKb, fixedWaits,
              e2e::count(result.out, "PASS") + e2e::count(result.out, "FAIL") + e2e::count(result.out, "SKIPPED") +
                  e2e::count(result.out, "ABORTED"));
}

}  // namespace

// atoi gives 0 for text that is not a number, so bad arguments fail the check below and end with
// status 2.
int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  int toolRounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (rounds <= 0 || toolRounds <= 0) {
    std::fprintf(stderr, "usage: corvick_bench [corvick-rounds [ipmitool-rounds]]\n");
    return 2;
  }
  // One simulator serves the whole run and every suite row; if it is not ready, its first output
  // line is printed and the program exits 1.
  e2e::BmcSim sim({"--address", ADDRESS, "--user", USER, "--password", PASSWORD});
  if (!sim.ready()) {
    std::fprintf(stderr, "bmcsim did not start: %s\n", sim.firstLine().c_str());
    return 1;
  }
  timeWholeRun();

  corvick_test::LoadedPlugin plugin(e2e::binDir() + "/Corvick.so");
  std::printf("\n%-6s %14s %14s %9s %16s %16s %8s\n", "suite", "Corvick mean", "median", "ipmitool", "ipmitool mean",
              "median", "ratio");
  int status = 0;
  // ipmitool has no MD5-128 integrity (suites 11 and 12): its suite 8 (HMAC-MD5-128) stands in for 12.
  const struct {
    const char* suite;
    const char* toolSuite;
  } rows[] = {{"0", "0"}, {"3", "3"}, {"12", "8"}};
  for (const auto& row : rows) {
    const char* suite = row.suite;
    Timing corvick = timeCorvick(plugin, suite, rounds);
    Timing tool = timeIpmitool(row.toolSuite, toolRounds);
    // The ratio is 0 when ipmitool had no successful round, because its mean is then 0; means of
    // 2.0 and 50.0 ms give 0.04.
    double ratio = tool.mean > 0 ? corvick.mean / tool.mean : 0;
    std::printf("%-6s %11.3f ms %11.3f ms %9s %13.3f ms %13.3f ms %8.4f", suite, corvick.mean, corvick.median,
                row.toolSuite, tool.mean, tool.median, ratio);
    if (corvick.failures != 0 || tool.failures != 0) {
      std::printf("   (failures: Corvick %d of %d, ipmitool %d of %d)", corvick.failures, rounds, tool.failures,
                  toolRounds);
      // Only plug-in failures change the exit status; ipmitool failures are printed but leave it
      // at 0.
      if (corvick.failures != 0) status = 1;
    }
    std::printf("\n");
  }
  std::printf("\nrounds: Corvick %d per suite, ipmitool %d per suite; ratio = Corvick mean / ipmitool mean\n", rounds,
              toolRounds);
  return status;
}
