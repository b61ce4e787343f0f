// An in-process fake of the COM and WMI layer for IpmiProxy: one Microsoft_IPMI instance
// whose calls can be made to fail one step at a time, and which records what it was given.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ComHolders.h"
#include "Wbem.h"

enum class WmiStep {
  None,
  CoInitializeSecurity,
  CoCreateInstance,
  ConnectServer,
  CoSetProxyBlanket,
  CreateInstanceEnum,
  Next,
  GetPath,
  GetBmcAddress,
  GetObject,
  GetMethod,
  SpawnInstance,
  PutNetworkFunction,
  PutLun,
  PutCommand,
  PutResponderAddress,
  PutRequestDataSize,
  CreateRequestData,
  PutRequestData,
  ExecMethod,
  GetCompletionCode,
  GetResponseData,
};

struct FakeWmi {
  WmiStep failAt = WmiStep::None;
  HRESULT failure = WBEM_E_FAILED;

  bool instancePresent = true;
  bool securitySet = false;
  CComVariant bmcAddress = CComVariant(static_cast<uint8_t>(0x20));
  CComVariant completionCode = CComVariant(static_cast<uint8_t>(0));
  CComVariant responseData;  // set with setResponseData

  int locatorsCreated = 0;
  int execCalls = 0;
  std::map<std::wstring, CComVariant> lastInParams;  // as ExecMethod saw them
  std::wstring lastExecPath;

  void setResponseData(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> lastRequestData() const;
};

// The fake of the running test; reset before each test.
FakeWmi& fakeWmi();
void resetFakeWmi();
// Fake COM objects still alive.
int liveFakeObjects();

extern const wchar_t* const FAKE_INSTANCE_PATH;
