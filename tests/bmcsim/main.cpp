// bmcsim: a simulated management controller for the end-to-end tests (see README.md).
#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Controller.h"
#include "Server.h"
#include "Wire.h"

namespace {

// Set only by onStopSignal and handed to runServer as its stop request; volatile sig_atomic_t is
// the type a signal handler may write and the main flow then see.
volatile std::sig_atomic_t stopRequested = 0;

// Installed for SIGTERM and SIGINT in main, it only sets the flag, since little else may be done
// inside a signal handler.
void onStopSignal(int) { stopRequested = 1; }

const char kUsage[] =
    "usage: bmcsim [--address 127.X.Y.Z] [--inband-socket PATH] [--user NAME --password PW]\n"
    "              [--bmc-key HEX40] [--scenario FILE] [--max-seconds N]\n"
    "At least one of --address and --inband-socket is needed.\n";

// Prints the message and the usage to stderr and exits with status 2, so every argument error ends
// the process before any socket or controller exists.
[[noreturn]] void badArgument(const std::string& message) {
  std::fprintf(stderr, "bmcsim: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

// A scenario that cannot be loaded is no misuse of the arguments: its own message only.
[[noreturn]] void badScenario(const std::string& message) {
  std::fprintf(stderr, "bmcsim: %s\n", message.c_str());
  std::exit(2);
}

bool isLoopback(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// The Given flags record whether --user and --password appeared at all, because an empty password
// passes the length check yet must still come paired with a user.
struct Arguments {
  bmcsim::ServerOptions server;
  std::string user, password, bmcKey, scenario;
  bool userGiven = false, passwordGiven = false;
};

Arguments parseArguments(int argc, char** argv) {
  Arguments a;
  // Every option but --help takes one value, so i moves by two per option; an option given as the
  // last argument fails with "missing value".
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stderr);
      std::exit(0);
    }
    if (i + 1 >= argc) badArgument("missing value after " + option);
    std::string value = argv[++i];
    if (option == "--address") {
      if (!isLoopback(value)) badArgument("--address must be an IPv4 address in 127.0.0.0/8: " + value);
      a.server.address = value;
    } else if (option == "--inband-socket") {
      if (value.empty()) badArgument("--inband-socket needs a path");
      a.server.inbandSocket = value;
    } else if (option == "--user") {
      if (value.size() > bmcsim::rakp::kMaxNameLength) badArgument("--user is longer than 16 bytes");
      a.user = value;
      a.userGiven = true;
    } else if (option == "--password") {
      if (value.size() > bmcsim::rakp::kPasswordSize) badArgument("--password is longer than 20 bytes");
      a.password = value;
      a.passwordGiven = true;
    } else if (option == "--bmc-key") {
      auto key = bmcsim::parseHex(value);
      // The text must be exactly 40 characters and parseHex must turn it into 20 bytes; a later
      // --bmc-key replaces an earlier one.
      if (value.size() != 40 || !key || key->size() != bmcsim::rakp::kPasswordSize)
        badArgument("--bmc-key must be 40 hexadecimal digits");
      a.bmcKey = value;
    } else if (option == "--scenario") {
      a.scenario = value;
    } else if (option == "--max-seconds") {
      char* end = nullptr;
      // The end pointer catches trailing text such as "10s"; an empty value, 0 and anything above
      // 86400 (one day in seconds) are refused as well.
      unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds == 0 || seconds > 86400)
        badArgument("--max-seconds must be 1 to 86400");
      a.server.maxSeconds = static_cast<unsigned>(seconds);
    } else {
      badArgument("unknown argument " + option);
    }
  }
  // Checked after the loop, so the options may come in any order.
  if (a.server.address.empty() && a.server.inbandSocket.empty()) badArgument("give --address or --inband-socket");
  // Giving only one of the pair is an error; giving neither leaves the default scenario's users
  // unchanged.
  if (a.userGiven != a.passwordGiven) badArgument("--user and --password go together");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args = parseArguments(argc, argv);
  bmcsim::Scenario scenario = bmcsim::defaultScenario();
  // The command-line user gets the administrator limit and is appended to the default users before
  // the scenario file is loaded.
  if (args.userGiven) {
    bmcsim::User user;
    user.name = args.user;
    user.password.assign(args.password.begin(), args.password.end());
    user.privilegeLimit = bmcsim::privilege::kAdministrator;
    scenario.users.push_back(user);
  }
  try {
    if (!args.scenario.empty()) bmcsim::loadScenarioFile(args.scenario, scenario);
  } catch (const std::exception& e) {
    badScenario(e.what());
  }
  // Applied after the scenario file, so --bmc-key has the last word on bmcKey; the dereference
  // relies on the check made while parsing.
  if (!args.bmcKey.empty()) scenario.bmcKey = *bmcsim::parseHex(args.bmcKey);

  // With SIGPIPE ignored, a write to a socket whose peer has closed returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // sa_flags stays zero, so SA_RESTART is not set and a blocking call interrupted by SIGTERM or
  // SIGINT returns EINTR instead of resuming.
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  // A failure while building the controller or running the server exits with status 1, apart from
  // the status 2 of bad arguments or a bad scenario.
  try {
    bmcsim::Controller bmc(std::move(scenario));
    return bmcsim::runServer(bmc, args.server, stopRequested);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bmcsim: %s\n", e.what());
    return 1;
  }
}
