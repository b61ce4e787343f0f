// The two independent peers as the peer tests run them against bmcsim on a loopback address:
// ipmitool over lanplus and FreeIPMI's tools over IPMI 2.0, one try each, as a given user.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "E2e.h"

namespace peer {

struct Login {
  std::string user = "admin";
  std::string password = "secret";
  std::string privilege;  // empty: the tool's default
};

struct Place {
  std::string cwd;                           // empty: a folder of its own
  std::map<std::string, std::string> env;
};

inline e2e::RunResult runIn(const std::string& program, const std::vector<std::string>& args, const Place& place) {
  if (!place.cwd.empty()) return e2e::run(program, place.cwd, "", place.env, 30, args);
  e2e::TempDir cwd;
  return e2e::run(program, cwd.path(), "", place.env, 30, args);
}

// ipmitool -I lanplus, cipher suite 3, one try, then the command.
inline e2e::RunResult ipmitool(const std::string& address, const std::vector<std::string>& command,
                               const Login& login = {}, const Place& place = {}) {
  std::vector<std::string> args = {"-I", "lanplus", "-H", address, "-U", login.user, "-P", login.password,
                                   "-C", "3", "-N", "1", "-R", "1"};
  if (!login.privilege.empty()) args.insert(args.end(), {"-L", login.privilege});
  args.insert(args.end(), command.begin(), command.end());
  return runIn("/usr/bin/ipmitool", args, place);
}

// A FreeIPMI tool (/usr/sbin/TOOL) over IPMI 2.0, cipher suite 3, then the options.
inline e2e::RunResult freeIpmi(const std::string& tool, const std::string& address,
                               const std::vector<std::string>& options, const Login& login = {},
                               const Place& place = {}) {
  std::vector<std::string> args = {"-D", "LAN_2_0", "-h", address, "-u", login.user, "-p", login.password, "-I", "3",
                                   "--session-timeout=3000", "--retransmission-timeout=1000"};
  if (!login.privilege.empty()) args.insert(args.end(), {"-l", login.privilege});
  args.insert(args.end(), options.begin(), options.end());
  return runIn("/usr/sbin/" + tool, args, place);
}

}  // namespace peer
