/*
 * A fake transport plug-in for unit tests. TransportTest::SetUp installs the fakePlugin table as
 * currentTransport. Each request sent through it is recorded in sentRequests and answered by the
 * current Responder, or by transportFailure when none is set. Two sinks, registered once per
 * process, capture the log: one keeps each message with its level, the other holds the console
 * text. SetUp empties both before every test.
 */
#include "FakeTransport.h"

#include <cstring>
#include <iomanip>

#include "Capabilities.h"
#include "Logger.h"
#include "RequestPath.h"

namespace fake {

namespace {

// Keeps every logged message with its level, in order, so a test can match one message exactly.
class RecordingSink : public TransportPlugin::LogSink {
 public:
  void write(int level, const char* text) override { messages.push_back({level, text}); }
  std::vector<Message> messages;
};

struct Capture {
  RecordingSink* recorder;
  std::ostringstream* console;
};

// The logger keeps its sinks until exit, so they are registered once for the program.
Capture& capture() {
  // Built on the first call only, so each sink is added to the logger once however many tests run.
  static Capture installed = [] {
    Capture made{new RecordingSink(), new std::ostringstream()};
    TransportPlugin::addSink(made.recorder);
    TransportPlugin::addOstreamSink(made.console, LOG_LEVEL_DEBUG);
    return made;
  }();
  return installed;
}

// Shared by fakeSendCmd and TransportTest; while empty, every request is answered with a transport
// failure.
Responder currentResponder;
std::vector<SentRequest> sentRequests;

int fakeInitialize(const PluginCallbacks*) { return 0; }
int fakeShutdown() { return 0; }
int fakeConfigure(const char*, const char*) { return 0; }
int fakeConnect() { return 0; }
int fakeDisconnect() { return 0; }

int fakeSendCmd(IpmiRequest* request, IpmiResponse* response) {
  // Recorded before the responder runs, so a request shows up in sent() even when its reply is a
  // failure.
  sentRequests.push_back({request->netFun, request->cmd, request->rsAddr, request->rsLun,
                          std::vector<uint8_t>(request->data, request->data + request->dataLength)});
  Reply reply = currentResponder ? currentResponder(*request) : transportFailure();
  // A nonzero status goes straight back and leaves response untouched.
  if (reply.status != 0) return reply.status;
  std::memset(response, 0, sizeof *response);
  response->compCode = reply.compCode;
  // The copy is capped at IPMI_RESPONSE_DATA_MAX bytes so it stays within response->data.
  size_t length = std::min(reply.data.size(), size_t(IPMI_RESPONSE_DATA_MAX));
  if (length > 0) std::memcpy(response->data, reply.data.data(), length);
  response->dataLength = static_cast<uint32_t>(reply.data.size());
  return 0;
}

// Positional initialisation: the six functions must follow the field order of PluginFunctions.
const PluginFunctions fakePlugin = {fakeInitialize, fakeShutdown, fakeConfigure,
                                    fakeConnect,    fakeSendCmd,  fakeDisconnect};

}  // namespace

Reply answer(uint8_t compCode, std::vector<uint8_t> data) { return Reply{0, compCode, std::move(data)}; }

Reply transportFailure() { return Reply{E_GENERAL_FAILURE, 0, {}}; }

// Values wrap past 255: bytes(3, 0xFE) gives FE FF 00.
std::vector<uint8_t> bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> made(count);
  for (size_t i = 0; i < count; ++i) made[i] = static_cast<uint8_t>(first + i);
  return made;
}

void PrintTo(const Message& message, std::ostream* out) {
  *out << "{" << message.level << ", " << ::testing::PrintToString(message.text) << "}";
}

Responder scripted(std::vector<Reply> replies) {
  // The queue sits behind a shared_ptr, so every copy of the returned function consumes the same
  // replies in turn.
  auto queue = std::make_shared<std::deque<Reply>>(replies.begin(), replies.end());
  return [queue](const IpmiRequest& request) {
    if (queue->empty()) {
      ADD_FAILURE() << "unexpected request netFun " << int(request.netFun) << " cmd " << int(request.cmd);
      return transportFailure();
    }
    Reply next = queue->front();
    queue->pop_front();
    return next;
  };
}

void TransportTest::SetUp() {
  Capture& log = capture();
  log.recorder->messages.clear();
  log.console->str("");
  sentRequests.clear();
  currentResponder = nullptr;
  // Cleared so capabilities cached by an earlier test do not change what this one sends.
  dcmiCapabilityCache = {};
  currentTransport = &fakePlugin;
}

void TransportTest::TearDown() {
  currentTransport = nullptr;
  currentResponder = nullptr;
}

void TransportTest::respondWith(Responder responder) { currentResponder = std::move(responder); }

const std::vector<SentRequest>& TransportTest::sent() const { return sentRequests; }

const std::vector<Message>& TransportTest::messages() const { return capture().recorder->messages; }

std::string TransportTest::logText() const { return capture().console->str(); }

bool TransportTest::logged(int level, const std::string& text) const {
  for (const Message& message : messages()) {
    if (message.level == level && message.text == text) return true;
  }
  return false;
}

void TransportTest::expectLogged(const std::vector<Message>& wanted) const {
  for (const Message& message : wanted) {
    EXPECT_TRUE(logged(message.level, message.text)) << "not logged: " << ::testing::PrintToString(message);
  }
}

bool TransportTest::loggedAnywhere(const std::string& text) const {
  // Searches the console text, so the text may sit inside a message or span several instead of
  // matching one exactly.
  return logText().find(text) != std::string::npos;
}

}  // namespace fake
