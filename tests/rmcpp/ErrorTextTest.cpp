/*
 * Checks the message texts of two error families. RmcppStatusCodeError joins a step name, the
 * status code written as 0x and two lower-case hex digits, and the meaning that rmcppStatusText
 * gives for that code. The WinError family names the failed call and its code in lower-case hex,
 * followed by the system's text in parentheses where there is one. The last test checks that a
 * copy keeps its text and that handlers tell WinApiError apart from WinSockError.
 */
#include <gtest/gtest.h>

#include <string>

#include "RmcppStatusCodeError.h"
#include "WinError.h"

using RmcppTransportPlugin::RmcppStatusCodeError;
using TransportPlugin::WinApiError;
using TransportPlugin::WinError;
using TransportPlugin::WinSockError;

TEST(RmcppStatusCodeError, TextsOfEveryCode) {
  struct Case {
    unsigned char code;
    const char* text;
  };
  const Case named[] = {
      {0x00, "OK"},
      {0x01, "Insufficient resources to create a session"},
      {0x02, "Invalid session ID"},
      {0x05, "Invalid integrity algorithm"},
      {0x0D, "Invalid username"},
      {0x0F, "Invalid integrity check value (wrong password)"},
      {0x11, "No Cipher Suite match with proposed security algorithm"},
  };
  // The counter is unsigned rather than unsigned char, so reaching 0xFF ends the loop instead of
  // wrapping; every code missing from the table must give the fallback text.
  for (unsigned code = 0; code <= 0xFF; ++code) {
    std::string expected = "Uknown error";
    for (const Case& entry : named)
      if (entry.code == code) expected = entry.text;
    EXPECT_EQ(RmcppTransportPlugin::rmcppStatusText(static_cast<unsigned char>(code)), expected) << code;
  }
}

// The code is padded to two digits: 01h prints as 0x01 and 0Fh as 0x0f.
TEST(RmcppStatusCodeError, MessageNamesStepCodeAndMeaning) {
  EXPECT_STREQ(RmcppStatusCodeError("Open Session", 0x01).what(),
               "Open Session: status code 0x01 (Insufficient resources to create a session)");
  EXPECT_STREQ(RmcppStatusCodeError("RAKP34", 0x0F).what(),
               "RAKP34: status code 0x0f (Invalid integrity check value (wrong password))");
  EXPECT_STREQ(RmcppStatusCodeError("Rakp12", 0xFF).what(), "Rakp12: status code 0xff (Uknown error)");

  // Catching as std::runtime_error shows that the class derives from it; the dynamic_cast to a
  // reference would throw std::bad_cast otherwise, and it recovers the statusCode field.
  try {
    throw RmcppStatusCodeError("Rakp12", 0x0D);
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Rakp12: status code 0x0d (Invalid username)");
    EXPECT_EQ(dynamic_cast<const RmcppStatusCodeError&>(error).statusCode, 0x0D);
  }
}

// Codes print in lower-case hex without leading zeros, so 0 prints as 0; 2000ABCDh has no system
// text, and its message ends after the code.
TEST(WinError, MessageTexts) {
  struct Case {
    const char* name;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"recv", 0x2733, "WINAPI recv failed rc: 2733 (A non-blocking socket operation could not be completed immediately.)"},
      {"recv", 0x274C,
       "WINAPI recv failed rc: 274c (A connection attempt failed because the connected party did not properly respond "
       "after a period of time, or established connection failed because connected host has failed to respond.)"},
      {"CryptGenRandom", 0, "WINAPI CryptGenRandom failed rc: 0 (The operation completed successfully.)"},
      {"CryptDecrypt", 0x80090005, "WINAPI CryptDecrypt failed rc: 80090005 (Bad Data.)"},
      {"CryptAcquireContext(PROV_RSA_AES)", 0x80090016,
       "WINAPI CryptAcquireContext(PROV_RSA_AES) failed rc: 80090016 (Keyset does not exist)"},
      {"IpmiProxy::IpmiProxy: CoSetProxyBlanket", 0x80070005,
       "WINAPI IpmiProxy::IpmiProxy: CoSetProxyBlanket failed rc: 80070005 (Access is denied.)"},
      {"ExecMethod", 0x2000ABCD, "WINAPI ExecMethod failed rc: 2000abcd"},
  };
  for (const Case& entry : cases) {
    WinApiError error(entry.name, entry.code);
    EXPECT_STREQ(error.what(), entry.text);
    // what() is called twice, so a text built or cached on the first call must come out the same
    // on the second.
    EXPECT_STREQ(error.what(), entry.text) << "second call";
  }
}

TEST(WinError, CopyKeepsTheTextAndHandlersCatchByKind) {
  WinSockError original("recv", 0x2733);
  std::string text = original.what();
  WinSockError copy(original);
  EXPECT_EQ(copy.what(), text);

  // WinApiError's handler comes first, so a WinSockError reaching the second handler shows that it
  // is not a WinApiError.
  auto kindOf = [](auto thrower) -> std::string {
    try {
      thrower();
    } catch (const WinApiError&) {
      return "api";
    } catch (const WinSockError&) {
      return "sock";
    }
    return "none";
  };
  EXPECT_EQ(kindOf([] { throw WinApiError("CryptImportKey", 1); }), "api");
  EXPECT_EQ(kindOf([] { throw WinSockError("connect", 1); }), "sock");
  EXPECT_THROW(throw WinApiError("x", 1), WinError);
  EXPECT_THROW(throw WinSockError("x", 1), std::runtime_error);
}
