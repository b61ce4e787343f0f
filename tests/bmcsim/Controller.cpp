/*
 * Writes the request log, looks up users, and picks the scenario's reply rules. Rules are scanned
 * in scenario order, and the first that still has uses and matches wins. takeRule spends a use
 * while nextRule only peeks, so with no change in between both return the same rule.
 */
#include "Controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bmcsim {

void RequestLog::open(const std::string& path) {
  file.open(path, std::ios::out | std::ios::trunc);
  // A log path that cannot be opened throws here, so the Controller is never built.
  if (!file) throw std::runtime_error("cannot write the log file " + path);
}

void RequestLog::line(const std::string& text) {
  // With no log file opened, lines are dropped.
  if (!file.is_open()) return;
  // The stamp is seconds and milliseconds since the log object was created: 12345 ms gives "
  // 12.345 ".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%8lld.%03lld ", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  file << stamp << text << '\n';
  // Each line is flushed at once, so a reader of the file sees it without waiting.
  file.flush();
}

Controller::Controller(Scenario s)
    : scenario(std::move(s)),
      sessionTable(scenario.maxSessions, std::chrono::seconds(scenario.sessionTimeoutSeconds)) {
  if (!scenario.logFile.empty()) requestLog.open(scenario.logFile);
}

const User* Controller::findUser(const Bytes& name, bool nameOnly, uint8_t privilege, bool& nameKnown) const {
  // nameKnown tells the caller whether any enabled user has this name, even when no user passes
  // the privilege check.
  nameKnown = false;
  for (const User& user : scenario.users) {
    // Names are compared byte for byte and are case sensitive; disabled users are skipped as if
    // absent.
    if (!user.enabled || Bytes(user.name.begin(), user.name.end()) != name) continue;
    nameKnown = true;
    // Several users may share a name: the first whose limit is high enough is returned, and
    // earlier ones with a lower limit are passed over.
    if (nameOnly || user.privilegeLimit >= privilege) return &user;
  }
  return nullptr;
}

namespace {

bool matches(const ReplyRule& rule, uint8_t netFn, uint8_t cmd, const Bytes& data) {
  // Handshake-step rules never match commands. An unset netFn or cmd matches any, and an empty
  // prefix matches any data.
  if (rule.step != HandshakeStep::None) return false;
  if (rule.netFn && *rule.netFn != netFn) return false;
  if (rule.cmd && *rule.cmd != cmd) return false;
  if (rule.requestPrefix.size() > data.size()) return false;
  return std::equal(rule.requestPrefix.begin(), rule.requestPrefix.end(), data.begin());
}

const ReplyRule* use(ReplyRule& rule) {
  // An unset usesLeft means unlimited uses, so nothing is counted.
  if (rule.usesLeft) --*rule.usesLeft;
  return &rule;
}

}  // namespace

const ReplyRule* Controller::takeRule(uint8_t netFn, uint8_t cmd, const Bytes& requestData) {
  for (ReplyRule& rule : scenario.rules)
    if ((!rule.usesLeft || *rule.usesLeft > 0) && matches(rule, netFn, cmd, requestData)) return use(rule);
  return nullptr;
}

const ReplyRule* Controller::nextRule(uint8_t netFn, uint8_t cmd, const Bytes& requestData) const {
  for (const ReplyRule& rule : scenario.rules)
    if ((!rule.usesLeft || *rule.usesLeft > 0) && matches(rule, netFn, cmd, requestData)) return &rule;
  return nullptr;
}

// Step rules are matched by step alone, in scenario order.
const ReplyRule* Controller::takeRule(HandshakeStep step) {
  for (ReplyRule& rule : scenario.rules)
    if ((!rule.usesLeft || *rule.usesLeft > 0) && rule.step == step) return use(rule);
  return nullptr;
}

}  // namespace bmcsim
