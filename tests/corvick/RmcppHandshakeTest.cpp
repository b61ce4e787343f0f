// Request payloads of the handshake, byte for byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RmcppHandshake.h"

namespace {

using namespace RmcppTransportPlugin;

// Copies only the first dataLength bytes of the request's data, so bytes past the built payload
// never enter a comparison.
std::vector<unsigned char> payload(const IpmiRequest& request) {
  return std::vector<unsigned char>(request.data, request.data + request.dataLength);
}

ByteVector bytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }

// Two distinct byte patterns, so each check shows which session ID landed where and in what byte
// order.
const unsigned char CONSOLE_ID[4] = {0x11, 0x22, 0x33, 0x44};
const unsigned char MANAGED_ID[4] = {0xA1, 0xB2, 0xC3, 0xD4};

TEST(HandshakeRequests, OpenSessionProposesTheThreeAlgorithms) {
  IpmiRequest request;
  buildOpenSessionRequest(request, 0x04, CONSOLE_ID, 2, 3, 1);
  // Each algorithm record is type, two zero bytes, length 08h, then the algorithm number from the
  // arguments 2, 3 and 1, then three zero bytes.
  std::vector<unsigned char> expected = {
      OPEN_SESSION_TAG, 0x04, 0, 0, 0x11, 0x22, 0x33, 0x44,  // tag, privilege, console session ID
      0x00, 0, 0, 0x08, 0x02, 0, 0, 0,                       // authentication: RAKP-HMAC-MD5
      0x01, 0, 0, 0x08, 0x03, 0, 0, 0,                       // integrity: MD5-128
      0x02, 0, 0, 0x08, 0x01, 0, 0, 0};                      // confidentiality: AES-CBC-128
  EXPECT_EQ(payload(request), expected);
  EXPECT_EQ(request.rsAddr, 0x20);
}

TEST(HandshakeRequests, Rakp1CarriesRandomRoleAndName) {
  ByteVector rm;
  for (unsigned char i = 0; i < 16; ++i) rm.push_back(static_cast<unsigned char>(0xF0 + i));
  const struct {
    std::string name;
    size_t length;
  } cases[] = {{"", 28}, {"admin", 33}, {"abcdefghijklmnop", 44}};
  for (const auto& c : cases) {
    IpmiRequest request;
    buildRakp1(request, bytes(c.name), MANAGED_ID, rm, ROLE_ADMINISTRATOR);
    std::vector<unsigned char> expected = {RAKP1_TAG, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
    expected.insert(expected.end(), rm.begin(), rm.end());
    expected.insert(expected.end(), {0x04, 0, 0, static_cast<unsigned char>(c.name.size())});
    expected.insert(expected.end(), c.name.begin(), c.name.end());
    EXPECT_EQ(payload(request), expected) << c.name;
    EXPECT_EQ(request.dataLength, c.length);
  }
  IpmiRequest request;
  // A 17-byte name, one over the limit, must throw; FAIL is reached only if the build returns.
  try {
    buildRakp1(request, bytes("abcdefghijklmnopq"), MANAGED_ID, rm, ROLE_ADMINISTRATOR);
    FAIL() << "a 17-byte name was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Rakp1: Username too long (> 16)");
  }
}

TEST(HandshakeRequests, Rakp3CarriesTheCodeWhenThereIsOne) {
  // The payload is always the 8-byte header followed by the code as given, so an empty code gives
  // 8 bytes.
  for (size_t codeLength : {0u, 16u, 20u}) {
    ByteVector code(codeLength, 0x5A);
    IpmiRequest request;
    buildRakp3(request, code, MANAGED_ID);
    std::vector<unsigned char> expected = {RAKP3_TAG, 0x00, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
    expected.insert(expected.end(), code.begin(), code.end());
    EXPECT_EQ(payload(request), expected) << codeLength;
  }
}

}  // namespace
