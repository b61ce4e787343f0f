// What a test can set without code changes: the controller's state and the faults of its
// replies, read from a JSON file (format in README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ChassisState.h"
#include "DcmiState.h"
#include "SelState.h"
#include "PowerState.h"
#include "SensorState.h"
#include "LanConfigState.h"
#include "SerialState.h"
#include "SolState.h"

namespace bmcsim {

struct User {
  std::string name;
  Bytes password;  // KUID as configured, at most 20 bytes
  uint8_t privilegeLimit = 4;
  bool enabled = true;
};

enum class HandshakeStep { None, OpenSession, Rakp2, Rakp4 };

// One rule that changes or disturbs matching replies. A rule matches an IPMI request by
// network function, command and a prefix of its data, or one handshake reply by name; the
// first rule in file order that matches and has uses left applies, and only that one.
struct ReplyRule {
  std::optional<uint8_t> netFn;  // absent: any
  std::optional<uint8_t> cmd;
  Bytes requestPrefix;
  HandshakeStep step = HandshakeStep::None;
  std::optional<unsigned> usesLeft;  // absent: every matching reply

  // What the reply says.
  std::optional<uint8_t> completionCode;
  std::optional<Bytes> data;
  std::optional<size_t> length;  // data cut or padded with zeros to this length
  std::vector<std::pair<size_t, uint8_t>> patch;  // data offset, new byte
  std::optional<uint8_t> status;  // handshake replies: RMCP+ status code

  // How it travels.
  bool drop = false;
  unsigned delayMs = 0;
  bool corruptIntegrity = false;
  bool badPadding = false;
  bool wrongSessionId = false;
  bool oversized = false;  // datagram of 501 bytes (more when the framing allows no 501)
  std::optional<size_t> datagramSize;  // at least this long, padded with data bytes
  std::optional<size_t> truncateTo;    // datagram cut to this many bytes
  bool emptyDatagram = false;          // a datagram of 0 bytes
  bool unauthenticated = false;        // no integrity trailer although the session has one
  bool unencrypted = false;            // plain payload although the session encrypts
  bool corruptDigest = false;         // RAKP 2 key exchange code, RAKP 4 integrity check value
  bool wrongConsoleSessionId = false;  // handshake replies
  bool wrongTag = false;               // handshake replies
  bool endSession = false;             // in session: the session is forgotten once answered
  bool silence = false;                // no reply to this request or to anything after it
  unsigned repeatAfterMs = 0;          // LAN: the same datagram once more this long after it
  bool replay = false;                 // in session: an earlier reply to the same request sent instead
  bool replayEarlierSession = false;   // in session: an ended session's reply to it sent just ahead
  unsigned floodMs = 0;                // LAN: no reply, copies that answer no request for this long
  std::optional<Bytes> strayAhead;     // LAN: this datagram just before the reply, padded to straySize

  std::string label;  // for the log
};

struct Scenario {
  std::vector<User> users;
  Bytes bmcKey;                   // KG; empty: none (the SIK is keyed with the password)
  std::optional<bool> kgStatus;   // overrides the KG status bit of Get Channel Auth Capabilities
  size_t maxSessions = 8;
  unsigned sessionTimeoutSeconds = 60;
  std::string logFile;
  Bytes deviceId;
  Bytes systemGuid;
  std::optional<Bytes> assetTag;  // absent: not programmed (CBh)
  std::vector<uint8_t> cipherSuites;  // reported by Get Channel Cipher Suites, in order
  std::vector<ReplyRule> rules;

  // One member per command family with scenario state (its <Family>State.h).
  DcmiState dcmi;
  SelState sel;
  PowerState power;
  SensorState sensor;
  LanConfigState lanConfig;
  SolState sol;
  SerialState serial;
  ChassisState chassis;
};

// The conformant controller that bmcsim is without a scenario file.
Scenario defaultScenario();

// Applies a JSON scenario file on top of base; throws std::runtime_error with a message
// that names the offending key.
void loadScenarioFile(const std::string& path, Scenario& base);
void loadScenarioText(const std::string& text, Scenario& base);

std::optional<uint8_t> privilegeFromName(const std::string& name);

}  // namespace bmcsim
