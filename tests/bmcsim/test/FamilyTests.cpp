// The command families and their dispatcher: request reader, length refusal, DCMI group
// extension and the registry of commands.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "Commands.h"
#include "RequestReader.h"
#include "Wire.h"

namespace bmcsim {
namespace {

// Nine bytes are read as one byte, a 16-bit field and a 32-bit little-endian field, and then two
// raw bytes. So 34 12 becomes 0x1234 and 78 56 34 12 becomes 0x12345678, with exactly two bytes
// left, and complete() then passes.
TEST(RequestReader, ReadsLittleEndianFieldsAndRefusesAWrongLength) {
  Bytes data = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  RequestReader exact(data);
  EXPECT_EQ(exact.u8(), 0x01);
  EXPECT_EQ(exact.le16(), 0x1234);
  EXPECT_EQ(exact.le32(), 0x12345678u);
  EXPECT_EQ(exact.remaining(), 2u);
  EXPECT_EQ(exact.bytes(2), (Bytes{0xAA, 0xBB}));
  EXPECT_NO_THROW(exact.complete());

  // Each short read uses a reader of its own because the expectation ends at the first throw. Two
  // bytes asked of one, either as a field or as raw bytes, is a length error, the same as one byte
  // asked of none.
  Bytes one = {0x01};
  RequestReader shortField(one);
  EXPECT_THROW(shortField.le16(), RequestLengthError);
  RequestReader shortBytes(one);
  EXPECT_THROW(shortBytes.bytes(2), RequestLengthError);
  Bytes empty;
  RequestReader nothing(empty);
  EXPECT_THROW(nothing.u8(), RequestLengthError);
  // An empty request that a handler reads nothing from is complete, so a command without data
  // passes the check.
  EXPECT_NO_THROW(RequestReader(empty).complete());

  // One byte of two is read and one is left over, so complete() throws. A request longer than the
  // handler reads is refused in the same way as a short one.
  Bytes two = {0x01, 0x02};
  RequestReader tooLong(two);
  tooLong.u8();
  EXPECT_THROW(tooLong.complete(), RequestLengthError);
}

// Test handlers: one 16-bit field echoed back; and what a DCMI handler was handed.
IpmiReply echoLe16(const IpmiRequest& request, CommandContext&) {
  RequestReader in(request.data);
  uint16_t value = in.le16();
  // Without complete() a third byte would be ignored; with it, the dispatcher answers
  // kRequestLengthInvalid, as the 34 12 00 case expects.
  in.complete();
  // The reply puts the high byte first, so request 34 12 comes back as 12 34, which proves the
  // field was read little-endian.
  return {cc::kOk, {uint8_t(value >> 8), uint8_t(value)}};
}

// These globals record whether the DCMI handler ran and which bytes it got after the dispatcher
// took off the group extension. run() clears both before each command, so each case sees only its
// own call.
Bytes seenByDcmiHandler;
bool dcmiHandlerRan = false;

IpmiReply recordDcmi(const IpmiRequest& request, CommandContext&) {
  dcmiHandlerRan = true;
  seenByDcmiHandler = request.data;
  RequestReader in(request.data);
  uint8_t selector = in.u8();
  in.complete();
  // Selector FFh gives a refusal that carries one data byte. It shows that the dispatcher adds no
  // group extension to a reply whose completion code is not zero.
  if (selector == 0xFF) return {cc::kParameterOutOfRange, {0x01}};
  return {cc::kOk, {selector, 0x42}};
}

// The exception is thrown so the test can check what the dispatcher does when a handler fails; the
// test expects kUnspecified and not a propagated exception.
IpmiReply throwing(const IpmiRequest&, CommandContext&) { throw std::runtime_error("handler failed"); }

// Each call builds a fresh default controller with the scenario's group extension set and talks to
// it in band. The command goes to runCommand with the entry itself, so a test entry such as
// 30h/01h needs no place in the registry.
IpmiReply run(const CommandEntry& entry, const Bytes& data, uint8_t groupExtension = dcmi::kGroupExtensionId) {
  Scenario s = defaultScenario();
  s.dcmi.groupExtension = groupExtension;
  Controller bmc(s);
  CommandContext context{bmc, Transport::Inband};
  dcmiHandlerRan = false;
  seenByDcmiHandler.clear();
  return runCommand(entry, IpmiRequest{entry.netFn, 0, entry.cmd, 0x20, data}, context);
}

TEST(Dispatcher, RefusesAWrongRequestLengthForTheHandler) {
  const CommandEntry entry = {0x30, 0x01, "Echo", privilege::kUser, 0, echoLe16};
  struct Case {
    Bytes data;
    uint8_t cc;
    Bytes reply;
  } cases[] = {
      {{}, cc::kRequestLengthInvalid, {}},
      {{0x34}, cc::kRequestLengthInvalid, {}},
      {{0x34, 0x12}, cc::kOk, {0x12, 0x34}},
      {{0x34, 0x12, 0x00}, cc::kRequestLengthInvalid, {}},
  };
  // Against the two-byte handler, empty and one-byte requests fail inside le16() and three bytes
  // fail in complete(); the dispatcher turns each of these into kRequestLengthInvalid with no
  // data.
  for (const Case& c : cases) {
    IpmiReply reply = run(entry, c.data);
    EXPECT_EQ(reply.completionCode, c.cc) << toHex(c.data);
    EXPECT_EQ(reply.data, c.reply) << toHex(c.data);
  }
  // The runtime_error the handler throws does not reach the test: the dispatcher answers it with
  // kUnspecified.
  EXPECT_EQ(run({0x30, 0x02, "Fails", privilege::kUser, 0, throwing}, {}).completionCode, cc::kUnspecified);
}

TEST(Dispatcher, DcmiGroupExtensionCheckedTakenOffAndPutBack) {
  const CommandEntry entry = {netfn::kDcmiGroup, 0x7F, "Record", privilege::kUser, kDcmi, recordDcmi};
  struct Case {
    Bytes data;
    uint8_t groupExtension;  // of the scenario
    uint8_t cc;
    Bytes reply;
    // handlerRuns separates refusals made by the dispatcher before the handler (an empty request,
    // a wrong extension) from length errors raised inside the handler, as with DC alone, where the
    // handler sees no bytes and its u8() throws.
    bool handlerRuns;
    Bytes handlerSees;
  } cases[] = {
      {{0xDC, 0x05}, 0xDC, cc::kOk, {0xDC, 0x05, 0x42}, true, {0x05}},
      {{0xDC, 0x05}, 0xDD, cc::kOk, {0xDD, 0x05, 0x42}, true, {0x05}},  // the scenario's wrong extension
      {{0xDD, 0x05}, 0xDC, cc::kInvalidDataField, {}, false, {}},
      {{}, 0xDC, cc::kRequestLengthInvalid, {}, false, {}},
      {{0xDC}, 0xDC, cc::kRequestLengthInvalid, {}, true, {}},
      {{0xDC, 0x05, 0x00}, 0xDC, cc::kRequestLengthInvalid, {}, true, {0x05, 0x00}},
      {{0xDC, 0xFF}, 0xDC, cc::kParameterOutOfRange, {0x01}, true, {0xFF}},  // no extension on a refusal
  };
  // The request's first byte is checked against DCh, the constant, and the reply starts with the
  // scenario's extension. With scenario DDh, the request DC 05 is still taken and answered DD 05
  // 42, while a request starting with DD is refused before the handler runs.
  for (const Case& c : cases) {
    IpmiReply reply = run(entry, c.data, c.groupExtension);
    EXPECT_EQ(reply.completionCode, c.cc) << toHex(c.data);
    EXPECT_EQ(toHex(reply.data), toHex(c.reply)) << toHex(c.data);
    EXPECT_EQ(dcmiHandlerRan, c.handlerRuns) << toHex(c.data);
    EXPECT_EQ(toHex(seenByDcmiHandler), toHex(c.handlerSees)) << toHex(c.data);
  }
}

// Walks every registered family and each of its commands. Names of families and network
// function/command pairs must each be unique, and every command must have a handler and be found
// again by findCommand.
TEST(Families, EveryCommandRegisteredOnceWithAHandler) {
  std::set<std::pair<uint8_t, uint8_t>> seen;
  std::set<std::string> names;
  for (auto family = familiesBegin(); family != familiesEnd(); ++family) {
    const CommandFamily& f = **family;
    ASSERT_NE(f.name, nullptr);
    // insert().second is false for a name already in the set, which flags a family listed twice.
    EXPECT_TRUE(names.insert(f.name).second) << "family " << f.name << " listed twice";
    EXPECT_GT(f.commandCount, 0u) << f.name;
    for (size_t i = 0; i < f.commandCount; ++i) {
      const CommandEntry& entry = f.commands[i];
      EXPECT_TRUE(seen.insert({entry.netFn, entry.cmd}).second)
          << f.name << ": " << entry.name << " registered twice";
      EXPECT_NE(entry.handler, nullptr) << entry.name;
      // A request network function must be even; a reply's is the next odd value, as LanTests
      // checks with netFn + 1.
      EXPECT_EQ(entry.netFn & 1, 0) << entry.name << ": the request network function is even";
      // The kDcmi flag must be set on exactly the entries of the DCMI group network function,
      // never on others, so the flag and the network function cannot disagree.
      EXPECT_EQ(entry.netFn == netfn::kDcmiGroup, (entry.flags & kDcmi) != 0) << entry.name;
      // findCommand must return the address of this very entry, not a copy or another entry with
      // the same pair.
      EXPECT_EQ(findCommand(entry.netFn, entry.cmd), &entry) << entry.name;
    }
  }
  // The Echo test entry's pair 30h/01h is not registered, so the earlier tests reached its handler
  // only through runCommand.
  EXPECT_EQ(findCommand(0x30, 0x01), nullptr);
}

}  // namespace
}  // namespace bmcsim
