// The simulated management controller: its scenario, users, sessions and request log.
#pragma once

#include <fstream>
#include <string>

#include "Scenario.h"
#include "Sessions.h"

namespace bmcsim {

// One line per request, reply and dropped packet; never a password, KG, SIK, K1 or K2.
class RequestLog {
 public:
  void open(const std::string& path);
  bool enabled() const { return file.is_open(); }
  void line(const std::string& text);

 private:
  std::ofstream file;
  Clock::time_point start = Clock::now();
};

class Controller {
 public:
  explicit Controller(Scenario scenario);

  Scenario& state() { return scenario; }
  SessionTable& sessions() { return sessionTable; }
  RequestLog& log() { return requestLog; }

  // User lookup of RAKP 1: by name only, or by name and privilege limit.
  const User* findUser(const Bytes& name, bool nameOnly, uint8_t privilege, bool& nameKnown) const;
  uint8_t userId(const User* user) const { return static_cast<uint8_t>(user - scenario.users.data() + 1); }

  bool usesBmcKey() const { return !scenario.bmcKey.empty(); }
  bool reportsKgStatus() const { return scenario.kgStatus.value_or(usesBmcKey()); }

  // The rule that applies to this reply, with one use taken; null when none does.
  const ReplyRule* takeRule(uint8_t netFn, uint8_t cmd, const Bytes& requestData);
  const ReplyRule* takeRule(HandshakeStep step);
  // The rule takeRule would give for this request, with no use taken.
  const ReplyRule* nextRule(uint8_t netFn, uint8_t cmd, const Bytes& requestData) const;

  // Once a rule with silence applied, nothing more is answered, on any channel.
  bool silenced() const { return silent; }
  void silence() { silent = true; }

 private:
  Scenario scenario;
  SessionTable sessionTable;
  RequestLog requestLog;
  bool silent = false;
};

}  // namespace bmcsim
