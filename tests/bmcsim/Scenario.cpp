/*
 * Builds the controller's Scenario in two stages. First, defaultScenario sets the fixed identity
 * values and lets each command family add its own defaults. Then loadScenarioText or
 * loadScenarioFile parses JSON on top of that base, and only the keys that are present overwrite
 * anything. The allowed top-level keys are a fixed set plus each family's scenarioKey, and each
 * family's object is handed to that family's reader. Reply rules are read in file order into
 * s.rules, which is the order they are matched in. JSON syntax and type errors, like every fail()
 * call, surface as std::runtime_error messages that start with "scenario:".
 */
#include "Scenario.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CipherSuites.h"
#include "Commands.h"
#include "DcmiWire.h"
#include "ScenarioReader.h"
#include "Wire.h"

namespace bmcsim {

using nlohmann::json;

namespace {

// Shared cap for the stray datagram's bytes and for straySize.
constexpr unsigned kMaxStraySize = 1400;

// true: every matching reply; a count: the next that many (also the rule's use count).
bool readFault(const json& value, const std::string& where, std::optional<unsigned>& uses) {
  if (value.is_boolean()) return value.get<bool>();
  unsigned n = readUnsigned(value, where, 1000000);
  if (!uses) uses = n;
  return n != 0;
}

// "name" is required and limited to kMaxNameLength bytes; the password is stored as raw bytes of
// at most kPasswordSize. The privilege is given as a name or as a number, and either way must lie
// between kCallback and kOem.
User readUser(const json& j, const std::string& where) {
  allowOnly(j, where, {"name", "password", "privilege", "enabled"});
  User user;
  if (!j.contains("name") || !j["name"].is_string()) fail(where, "\"name\" must be a string");
  user.name = j["name"].get<std::string>();
  if (user.name.size() > rakp::kMaxNameLength) fail(where, "name longer than 16 bytes");
  if (j.contains("password")) {
    if (!j["password"].is_string()) fail(where, "\"password\" must be a string");
    std::string pw = j["password"].get<std::string>();
    if (pw.size() > rakp::kPasswordSize) fail(where, "password longer than 20 bytes");
    user.password.assign(pw.begin(), pw.end());
  }
  if (j.contains("privilege")) {
    const json& p = j["privilege"];
    std::optional<uint8_t> level;
    if (p.is_string()) level = privilegeFromName(p.get<std::string>());
    // A string that is not a privilege name is read as hexadecimal, so "4" gives 4, while "User"
    // fails because the names are matched exactly.
    if (!level) level = readByte(p, where + ".privilege");
    if (*level < privilege::kCallback || *level > privilege::kOem) fail(where, "privilege must be 1 to 5");
    user.privilegeLimit = *level;
  }
  // A non-boolean "enabled" makes get<bool> throw a json exception, which loadScenarioText reports
  // as a wrong type.
  if (j.contains("enabled")) user.enabled = j["enabled"].get<bool>();
  return user;
}

// A non-string value becomes an empty name, so it fails with the same message as an unknown step.
HandshakeStep readStep(const json& value, const std::string& where) {
  std::string name = value.is_string() ? value.get<std::string>() : "";
  if (name == "openSession") return HandshakeStep::OpenSession;
  if (name == "rakp2") return HandshakeStep::Rakp2;
  if (name == "rakp4") return HandshakeStep::Rakp4;
  fail(where, "\"handshake\" must be \"openSession\", \"rakp2\" or \"rakp4\"");
}

// The stray datagram of a rule: its bytes, padded with zeros to straySize.
Bytes readStray(const json& j, const std::string& where) {
  Bytes stray = readHexBytes(j["strayAhead"], where + ".strayAhead");
  if (stray.size() > kMaxStraySize) fail(where + ".strayAhead", "longer than 1400 bytes");
  if (j.contains("straySize")) {
    size_t size = readUnsigned(j["straySize"], where + ".straySize", 1, kMaxStraySize);
    if (size < stray.size())
      fail(where + ".straySize", "below the " + std::to_string(stray.size()) + " bytes of \"strayAhead\"");
    stray.resize(size, 0x00);
  }
  return stray;
}

// Only the listed keys are accepted, and each key that is present is range-checked on its own.
// Cross-key conflicts are checked last, after every field has been read.
ReplyRule readRule(const json& j, const std::string& where) {
  allowOnly(j, where, {"netFn", "cmd", "requestData", "handshake", "times", "completionCode", "data", "length",
                       "patch", "status", "drop", "delayMs", "corruptIntegrity", "badPadding", "wrongSessionId",
                       "oversized", "datagramSize", "truncate", "emptyDatagram", "unauthenticated",
                       "unencrypted", "corruptDigest", "wrongConsoleSessionId", "wrongTag", "endSession",
                       "silence", "repeatAfterMs", "replay", "replayEarlierSession", "floodMs", "strayAhead",
                       "straySize"});
  ReplyRule rule;
  rule.label = where;
  // A handshake rule matches a reply by step name, so any request-matching key alongside it fails.
  if (j.contains("handshake")) {
    rule.step = readStep(j["handshake"], where);
    if (j.contains("netFn") || j.contains("cmd") || j.contains("requestData"))
      fail(where, "a handshake rule matches no command");
  }
  if (j.contains("netFn")) {
    rule.netFn = readByte(j["netFn"], where + ".netFn");
    // The response bit must be clear; a rule naming an odd, response network function fails.
    if (*rule.netFn & lanmsg::kResponseNetFnBit) fail(where, "netFn must be a request (even) network function");
  }
  if (j.contains("cmd")) rule.cmd = readByte(j["cmd"], where + ".cmd");
  if (j.contains("requestData")) rule.requestPrefix = readHexBytes(j["requestData"], where + ".requestData");
  // "times" is read before the fault keys, so its count takes precedence in readFault.
  if (j.contains("times")) rule.usesLeft = readUnsigned(j["times"], where + ".times", 1000000);
  if (j.contains("completionCode")) rule.completionCode = readByte(j["completionCode"], where + ".completionCode");
  if (j.contains("data")) rule.data = readHexBytes(j["data"], where + ".data");
  if (j.contains("length")) rule.length = readUnsigned(j["length"], where + ".length", inband::kMaxResponseData);
  if (j.contains("patch")) {
    if (!j["patch"].is_object()) fail(where, "\"patch\" must map data offsets to bytes");
    for (const auto& item : j["patch"].items()) {
      // Patch keys are decimal data offsets below kMaxResponseData, each mapped to one byte value.
      size_t offset = decimalKey(item.key(), where + ".patch", inband::kMaxResponseData - 1);
      rule.patch.emplace_back(offset, readByte(item.value(), where + ".patch." + item.key()));
    }
  }
  if (j.contains("status")) rule.status = readByte(j["status"], where + ".status");
  // The datagram size and truncation limits share the 1400-byte bound; repeatAfterMs and floodMs
  // must be at least 1.
  if (j.contains("datagramSize")) rule.datagramSize = readUnsigned(j["datagramSize"], where + ".datagramSize", 1400);
  if (j.contains("truncate")) rule.truncateTo = readUnsigned(j["truncate"], where + ".truncate", 1400);
  if (j.contains("delayMs")) rule.delayMs = readUnsigned(j["delayMs"], where + ".delayMs", 600000);
  if (j.contains("repeatAfterMs"))
    rule.repeatAfterMs = readUnsigned(j["repeatAfterMs"], where + ".repeatAfterMs", 1, 600000);
  if (j.contains("floodMs")) rule.floodMs = readUnsigned(j["floodMs"], where + ".floodMs", 1, 60000);
  // "straySize" on its own fails, because it only pads "strayAhead".
  if (j.contains("strayAhead")) rule.strayAhead = readStray(j, where);
  else if (j.contains("straySize")) fail(where, "\"straySize\" needs \"strayAhead\"");
  // Pointers to members let one loop read all fifteen boolean fault keys through readFault.
  struct FaultKey {
    const char* key;
    bool ReplyRule::*flag;
  };
  static const FaultKey faults[] = {
      {"drop", &ReplyRule::drop},
      {"corruptIntegrity", &ReplyRule::corruptIntegrity},
      {"badPadding", &ReplyRule::badPadding},
      {"wrongSessionId", &ReplyRule::wrongSessionId},
      {"oversized", &ReplyRule::oversized},
      {"emptyDatagram", &ReplyRule::emptyDatagram},
      {"unauthenticated", &ReplyRule::unauthenticated},
      {"unencrypted", &ReplyRule::unencrypted},
      {"corruptDigest", &ReplyRule::corruptDigest},
      {"wrongConsoleSessionId", &ReplyRule::wrongConsoleSessionId},
      {"wrongTag", &ReplyRule::wrongTag},
      {"endSession", &ReplyRule::endSession},
      {"silence", &ReplyRule::silence},
      {"replay", &ReplyRule::replay},
      {"replayEarlierSession", &ReplyRule::replayEarlierSession},
  };
  for (const FaultKey& f : faults)
    if (j.contains(f.key)) rule.*f.flag = readFault(j[f.key], where + "." + f.key, rule.usesLeft);
  // The replay and flood faults are refused on handshake rules, since they concern IPMI replies
  // only.
  if (rule.step != HandshakeStep::None && (rule.replay || rule.replayEarlierSession || rule.floodMs))
    fail(where, "\"replay\", \"replayEarlierSession\" and \"floodMs\" are for IPMI replies, not for the handshake");
  if (rule.replayEarlierSession && rule.strayAhead)
    fail(where, "\"replayEarlierSession\" and \"strayAhead\" would both send a datagram just ahead of the reply");
  return rule;
}

// The keys of the controller as a whole and one per family that has scenario state.
std::set<std::string> topLevelKeys() {
  // A family whose scenarioKey is null adds no key, so its state can be changed only through its
  // defaults.
  std::set<std::string> keys = {"users",      "bmcKey",   "kgStatus",    "maxSessions",  "sessionTimeoutSeconds",
                                "log",        "deviceId", "systemGuid",  "assetTag",     "assetTagHex",
                                "cipherSuites", "replies"};
  for (auto family = familiesBegin(); family != familiesEnd(); ++family)
    if ((*family)->scenarioKey) keys.insert((*family)->scenarioKey);
  return keys;
}

}  // namespace

// Matching is exact and case-sensitive, and "admin" is an alias of "administrator". An unknown
// name returns nullopt, and readUser then tries to read the value as a number.
std::optional<uint8_t> privilegeFromName(const std::string& name) {
  static const std::map<std::string, uint8_t> names = {{"callback", privilege::kCallback},
                                                       {"user", privilege::kUser},
                                                       {"operator", privilege::kOperator},
                                                       {"administrator", privilege::kAdministrator},
                                                       {"admin", privilege::kAdministrator},
                                                       {"oem", privilege::kOem}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The family defaults run after the fixed fields, so a family can build on them; power, for
// example, sets its capability bit in the DCMI parameters.
Scenario defaultScenario() {
  Scenario s;
  // Device ID 20h, revision 1, firmware 1.02, IPMI 2.0, no optional device support, no
  // manufacturer, product 0001h, no auxiliary revision.
  s.deviceId = {0x20, 0x01, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  s.systemGuid = {0x6b, 0x1f, 0x3c, 0x52, 0x9a, 0x4e, 0x47, 0x11, 0x8c, 0x2d, 0x5e, 0x70, 0x81, 0x93, 0xa4, 0xb6};
  std::string tag = "bmcsim asset tag 01";
  s.assetTag = Bytes(tag.begin(), tag.end());
  // Get Channel Cipher Suites reports these IDs in this order.
  s.cipherSuites = {0, 1, 2, 3, 6, 7, 8, 11, 12};
  for (auto family = familiesBegin(); family != familiesEnd(); ++family)
    if ((*family)->applyDefaults) (*family)->applyDefaults(s);
  return s;
}

// Changes s in place. Users and reply rules are appended to any already present, while
// cipherSuites is cleared and replaced whole.
void loadScenarioText(const std::string& text, Scenario& s) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    throw std::runtime_error(std::string("scenario: not valid JSON: ") + e.what());
  }
  // Runs outside the try block; fail throws runtime_error, which the json::exception handler below
  // would not catch anyway.
  allowOnly(j, "top level", topLevelKeys());
  try {
    if (j.contains("users")) {
      if (!j["users"].is_array()) fail("users", "expected an array");
      for (size_t i = 0; i < j["users"].size(); ++i)
        s.users.push_back(readUser(j["users"][i], "users[" + std::to_string(i) + "]"));
    }
    if (j.contains("bmcKey")) {
      s.bmcKey = readHexBytes(j["bmcKey"], "bmcKey");
      // KG must be exactly kPasswordSize bytes, written as 40 hexadecimal digits.
      if (s.bmcKey.size() != rakp::kPasswordSize) fail("bmcKey", "must be 20 bytes (40 hexadecimal digits)");
    }
    if (j.contains("kgStatus")) s.kgStatus = j["kgStatus"].get<bool>();
    if (j.contains("maxSessions")) s.maxSessions = readUnsigned(j["maxSessions"], "maxSessions", 63);
    if (j.contains("sessionTimeoutSeconds"))
      s.sessionTimeoutSeconds = readUnsigned(j["sessionTimeoutSeconds"], "sessionTimeoutSeconds", 3600);
    if (j.contains("log")) s.logFile = j["log"].get<std::string>();
    if (j.contains("deviceId")) s.deviceId = readHexBytes(j["deviceId"], "deviceId");
    if (j.contains("systemGuid")) s.systemGuid = readHexBytes(j["systemGuid"], "systemGuid");
    // Family readers run after deviceId and systemGuid and before assetTag, cipherSuites and
    // replies. Their fail messages are runtime_errors and pass through the json::exception handler
    // unchanged.
    for (auto family = familiesBegin(); family != familiesEnd(); ++family) {
      const CommandFamily& f = **family;
      if (f.scenarioKey && f.readScenario && j.contains(f.scenarioKey)) f.readScenario(j[f.scenarioKey], s);
    }
    if (j.contains("assetTag")) {
      // null means the asset tag is not programmed.
      if (j["assetTag"].is_null()) {
        s.assetTag.reset();
      } else {
        std::string tag = j["assetTag"].get<std::string>();
        s.assetTag = Bytes(tag.begin(), tag.end());
      }
    }
    // Read after "assetTag", so when both keys are given, the hexadecimal form wins.
    if (j.contains("assetTagHex")) s.assetTag = readHexBytes(j["assetTagHex"], "assetTagHex");
    // Checked once both keys are applied, so the limit holds whichever key set the tag.
    if (s.assetTag && s.assetTag->size() > assettag::kMaxLength) fail("assetTag", "longer than 255 bytes");
    if (j.contains("cipherSuites")) {
      if (!j["cipherSuites"].is_array()) fail("cipherSuites", "expected an array of suite IDs");
      s.cipherSuites.clear();
      for (const json& id : j["cipherSuites"]) {
        uint8_t suite = readByte(id, "cipherSuites");
        // Each ID must be one findCipherSuite knows; the list can still end up empty or hold
        // duplicates.
        if (!findCipherSuite(suite)) fail("cipherSuites", "no standard cipher suite " + std::to_string(suite));
        s.cipherSuites.push_back(suite);
      }
    }
    if (j.contains("replies")) {
      if (!j["replies"].is_array()) fail("replies", "expected an array of rules");
      // Each rule's label is "replies[i]", its index in the file.
      for (size_t i = 0; i < j["replies"].size(); ++i)
        s.rules.push_back(readRule(j["replies"][i], "replies[" + std::to_string(i) + "]"));
    }
  } catch (const json::exception& e) {
    // Type mismatches such as "log": 5 or a string "kgStatus" arrive here as nlohmann exceptions
    // and leave as runtime_error.
    throw std::runtime_error(std::string("scenario: wrong type: ") + e.what());
  }
}

// The file is read whole into memory; a path that cannot be opened throws an error naming it.
void loadScenarioFile(const std::string& path, Scenario& s) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("scenario: cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  loadScenarioText(text.str(), s);
}

}  // namespace bmcsim
