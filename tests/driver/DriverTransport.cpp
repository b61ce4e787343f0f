/*
 * Stands in for a transport plug-in inside the test process. The fake functions record each
 * connect, send and disconnect as an event and replay answers queued in fakeTransport, front
 * first, with status 0 and an empty reply once a queue is empty. RecordingSink puts log messages
 * into the same events list, so plug-in calls and log lines keep their real order.
 * DriverTest::SetUp resets the events, the fake, the transport selection, the session flag and the
 * capability cache before each test. The helper functions then split the events into calls or log
 * text for comparison.
 */
#include "DriverTransport.h"

#include <cstdio>
#include <cstring>

#include "Capabilities.h"
#include "Logger.h"
#include "RequestPath.h"

FakeTransport fakeTransport;
std::vector<Event> events;

namespace {

class RecordingSink : public TransportPlugin::LogSink {
 public:
  // Log messages become events with isLog set, so calls() skips them and logMessages() keeps them.
  void write(int level, const char* text) override { events.push_back({true, level, text}); }
};

// The mask keeps only the low byte, so the text is always two digits (0x106 gives "06"). Three
// chars hold those two digits and the terminator.
std::string hexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", value & 0xFFu);
  return text;
}

int fakeInitialize(const PluginCallbacks*) { return 0; }
int fakeShutdown() { return 0; }
int fakeConfigure(const char*, const char*) { return 0; }

// The connect is recorded before its status is chosen, so a refused connect still shows in
// calls().
int fakeConnect() {
  events.push_back({false, 0, "connect"});
  if (fakeTransport.connectStatuses.empty()) return 0;
  int status = fakeTransport.connectStatuses.front();
  fakeTransport.connectStatuses.pop_front();
  return status;
}

// Journals "send nf/cmd" plus each data byte, up to the smaller of dataLength and the buffer size.
// A request with netFun 06, cmd 01 and no data gives "send 06/01".
int fakeSendCmd(IpmiRequest* request, IpmiResponse* response) {
  std::string text = "send " + hexByte(request->netFun) + "/" + hexByte(request->cmd);
  for (uint32_t i = 0; i < request->dataLength && i < IPMI_REQUEST_DATA_MAX; ++i) text += " " + hexByte(request->data[i]);
  events.push_back({false, 0, text});
  fakeTransport.requests.push_back(*request);

  // A default FakeReply when nothing is queued: status 0, completion code 0, no bytes, length 0.
  FakeReply next;
  if (!fakeTransport.replies.empty()) {
    next = fakeTransport.replies.front();
    fakeTransport.replies.pop_front();
  }
  // Only as many bytes as the fake holds are copied, but a given length may be larger. That lets
  // replyWithLength(0, 99) claim 99 bytes with none written, which is how the length checks are
  // tested.
  if (next.writesRecord) {
    response->compCode = next.compCode;
    for (size_t i = 0; i < next.data.size() && i < IPMI_RESPONSE_DATA_MAX; ++i) response->data[i] = next.data[i];
    response->dataLength = next.lengthGiven ? next.dataLength : static_cast<uint32_t>(next.data.size());
  }
  return next.status;
}

int fakeDisconnect() {
  events.push_back({false, 0, "disconnect"});
  return fakeTransport.disconnectStatus;
}

}  // namespace

const PluginFunctions fakeFunctions = {fakeInitialize, fakeShutdown, fakeConfigure,
                                       fakeConnect,    fakeSendCmd,  fakeDisconnect};

FakeReply reply(int status, uint8_t compCode, std::vector<uint8_t> data) {
  FakeReply r;
  r.status = status;
  r.compCode = compCode;
  r.data = std::move(data);
  return r;
}

// Status 0 and no data bytes, but any reported length, for testing the length rules alone.
FakeReply replyWithLength(uint8_t compCode, uint32_t dataLength) {
  FakeReply r;
  r.compCode = compCode;
  r.lengthGiven = true;
  r.dataLength = dataLength;
  return r;
}

std::vector<std::pair<int, std::string>> logMessages() {
  std::vector<std::pair<int, std::string>> messages;
  for (const Event& event : events) {
    if (event.isLog) messages.emplace_back(event.level, event.text);
  }
  return messages;
}

std::vector<std::string> calls() {
  std::vector<std::string> list;
  for (const Event& event : events) {
    if (!event.isLog) list.push_back(event.text);
  }
  return list;
}

std::string logText() {
  std::string text;
  for (const Event& event : events) {
    if (event.isLog) text += event.text;
  }
  return text;
}

// Matches log events only, by whole text. It returns npos if there is none; `from` lets a search
// continue after an earlier hit.
size_t eventIndex(const std::string& text, size_t from) {
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].isLog && events[i].text == text) return i;
  }
  return std::string::npos;
}

void DriverTest::SetUp() {
  // events is global and the sink stays registered, so it is added once per process; adding it on
  // every SetUp would record each message again for each earlier test.
  static bool sinkAdded = false;
  if (!sinkAdded) {
    TransportPlugin::addSink(new RecordingSink());
    sinkAdded = true;
  }
  events.clear();
  fakeTransport = FakeTransport();
  // No transport is selected, so each test that sends must assign &fakeFunctions itself; sessionUp
  // true means the first request sends without reconnecting.
  currentTransport = nullptr;
  sessionUp = true;
  dcmiCapabilityCache = DcmiCapabilityCache();
}

// Leaves no pointer to the fake selected and the session marked live once the test ends.
void DriverTest::TearDown() {
  currentTransport = nullptr;
  sessionUp = true;
}
