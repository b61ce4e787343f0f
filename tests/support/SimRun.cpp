/*
 * Runs Veltrane end to end against bmcsim inside the runner's temporary folder. start writes
 * scenario.json with a log path added and launches bmcsim on the LAN address, the in-band socket
 * or both. program writes userconf.cfg, installs the program and its plug-ins, types the
 * operator's answers and collects the screen, the log file and bmcsim's log. stop terminates
 * bmcsim and rereads its now complete log. inbandRequest and receivedRequests let tests talk to
 * bmcsim's socket directly and parse what it received.
 */
#include "SimRun.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace e2e {

namespace {

// The scenario with its "log" key first.
std::string withLog(const std::string& scenario, const std::string& logPath) {
  // The log key goes right after the first brace: {} becomes {"log": "<path>"} and {"a": 1}
  // becomes {"log": "<path>", "a": 1}; the comma is left out only when the object is empty.
  std::string json = scenario.empty() ? "{}" : scenario;
  size_t brace = json.find('{');
  if (brace == std::string::npos) return json;  // bmcsim reports the broken scenario
  size_t next = json.find_first_not_of(" \t\r\n", brace + 1);
  bool empty = next != std::string::npos && json[next] == '}';
  json.insert(brace + 1, "\"log\": \"" + logPath + "\"" + (empty ? "" : ", "));
  return json;
}

}  // namespace

SimRunOutcome SimRunner::run(const SimRunSpec& spec) {
  // When bmcsim did not get ready, the program is not run and the outcome is empty.
  if (!start(spec)) return {};
  SimRunOutcome outcome = program(spec);
  stop(outcome);
  return outcome;
}

bool SimRunner::start(const SimRunSpec& spec) {
  // Removed first so the log read back afterwards holds only this bmcsim's requests.
  std::remove(dir.file("bmcsim.log").c_str());
  writeFile(dir.file("scenario.json"), withLog(spec.scenario, dir.file("bmcsim.log")));
  std::vector<std::string> args = {"--scenario", dir.file("scenario.json"), "--max-seconds",
                                   std::to_string(spec.maxSimSeconds)};
  // The address and credentials are passed only when bmcsim serves the LAN side; the extra simArgs
  // go last.
  if (spec.bothEndpoints || spec.way == Way::OutOfBand)
    args.insert(args.end(), {"--address", spec.address, "--user", spec.user, "--password", spec.password});
  if (spec.bothEndpoints || spec.way == Way::InBand) args.insert(args.end(), {"--inband-socket", socket()});
  args.insert(args.end(), spec.simArgs.begin(), spec.simArgs.end());
  sim = std::make_unique<BmcSim>(args);
  EXPECT_TRUE(sim->ready()) << sim->firstLine();
  return sim->ready();
}

SimRunOutcome SimRunner::program(const SimRunSpec& spec) {
  std::remove(dir.file("veltrane.log").c_str());
  // Installed on every call, so successive program() runs against one bmcsim may use different
  // plug-ins.
  std::string installed = installProgram(dir.path(), spec.plugins);
  writeFile(dir.file("userconf.cfg"), "[Veltrane]\nscreen-output=" + spec.screen + "\nlog-file-name=veltrane.log" +
                                          "\nlog-to-file=" + spec.logToFile + "\n[RMCPP]\ntargetip=" +
                                          (spec.targetIp.empty() ? spec.address : spec.targetIp) +
                                          "\nusername=" + spec.user + "\nciphersuite=" + spec.cipherSuite + "\n" +
                                          spec.rmcppConfig + spec.kcs + spec.waits + spec.moreConfig);
  bool inband = spec.bothEndpoints || spec.way == Way::InBand;
  // TAMBERIN_IPMI_SOCKET points at bmcsim's socket only for in-band runs, and otherwise at a path
  // in the folder that nothing creates; spec.env entries then override any default.
  std::map<std::string, std::string> env = {
      {"CORVICK_RECEIVE_TIMEOUT_MS", std::to_string(spec.receiveTimeoutMs)},
      {"TAMBERIN_IPMI_TIMEOUT_MS", std::to_string(spec.inbandTimeoutMs)},
      // never the machine's own in-band controller
      {"TAMBERIN_IPMI_SOCKET", inband ? socket() : dir.file("no-controller.sock")}};
  for (const auto& [name, value] : spec.env) env[name] = value;
  // Out of band this types menu choice 1, the password and the input; in band it types choice 2
  // and the input; stdinText replaces all of it.
  std::string typed = spec.stdinText                ? *spec.stdinText
                      : spec.way == Way::OutOfBand ? "1\n" + spec.password + "\n" + spec.input
                                                   : "2\n" + spec.input;

  SimRunOutcome outcome;
  if (spec.before) spec.before(socket());
  auto started = std::chrono::steady_clock::now();
  outcome.result = e2e::run(installed, dir.path(), typed, env, spec.timeoutSeconds);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (spec.after) spec.after(socket());
  // Read once the program has ended; stop reads simLog again after bmcsim has exited.
  outcome.log = readFile(dir.file("veltrane.log"));
  outcome.simLog = readFile(dir.file("bmcsim.log"));

  EXPECT_FALSE(outcome.result.timedOut);
  if (spec.exitCode) {
    EXPECT_EQ(outcome.result.exitCode, *spec.exitCode) << outcome.result.err;
  }
  EXPECT_EQ(outcome.result.out.find(spec.password), std::string::npos) << "the password is never shown";
  return outcome;
}

void SimRunner::stop(SimRunOutcome& outcome) {
  if (!sim) return;
  EXPECT_EQ(sim->stop(), 0);
  sim.reset();
  outcome.simLog = readFile(dir.file("bmcsim.log"));
}

std::optional<std::vector<uint8_t>> inbandRequest(const std::string& socketPath, uint8_t netFn, uint8_t cmd,
                                                  const std::vector<uint8_t>& data) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // A five-second receive timeout makes read fail when bmcsim never answers, which ends the loop
  // below.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Length (little endian, what follows it), netFn, LUN, cmd, responder address, data.
  std::vector<uint8_t> frame = {0, 0, netFn, 0x00, cmd, 0x20};
  frame.insert(frame.end(), data.begin(), data.end());
  // The length counts everything after the two length bytes: with no data the frame is 6 bytes
  // long and starts 04 00.
  frame[0] = uint8_t(frame.size() - 2);
  frame[1] = uint8_t((frame.size() - 2) >> 8);
  std::optional<std::vector<uint8_t>> reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, frame.data(), frame.size()) == ssize_t(frame.size())) {
    uint8_t buffer[1100];
    size_t got = 0;
    ssize_t n = 0;
    while ((n = read(fd, buffer + got, sizeof buffer - got)) > 0) {
      got += size_t(n);
      // The loop stops once the two length bytes and the full length they announce have arrived; a
      // closed socket, a timeout or a full buffer also ends it.
      if (got >= 2 && got >= 2u + (buffer[0] | buffer[1] << 8)) break;
    }
    // The length bytes are dropped; a reply that holds nothing but them counts as no answer.
    if (got > 2) reply = std::vector<uint8_t>(buffer + 2, buffer + got);
  }
  close(fd);
  return reply;
}

std::vector<std::string> receivedRequests(const std::string& simLog, const std::string& netFn,
                                          const std::vector<std::string>& commands) {
  std::vector<std::string> requests;
  std::istringstream lines(simLog);
  const std::string key = "netFn=" + netFn + " lun=0 cmd=";
  for (std::string line; std::getline(lines, line);) {
    // Only lines containing " rx " with lun 0 count. A line holding netFn=0a lun=0 cmd=43 data=[01
    // 00 00 00 00 10] yields "43 01 00 00 00 00 10", and one without data yields "43".
    if (line.find(" rx ") == std::string::npos) continue;
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string cmd = line.substr(at + key.size(), 2);
    if (!commands.empty() && std::find(commands.begin(), commands.end(), cmd) == commands.end()) continue;
    size_t data = line.find("data=[", at);
    std::string bytes = data == std::string::npos ? "" : line.substr(data + 6, line.find(']', data) - data - 6);
    requests.push_back(bytes.empty() ? cmd : cmd + " " + bytes);
  }
  return requests;
}

}  // namespace e2e
