// The checks of section RMCPP before a run over the LAN, and the password prompt.
#pragma once

#include "UserConfig.h"

// 0 when targetip, username and ciphersuite are present and well formed, -3 otherwise.
int validateRmcppOptions(const UserConfig* config);
// 0 for a dotted-decimal IPv4 address other than 0.0.0.0, -1 otherwise.
int validateTargetIp(const char* text);
// Index of the first of count candidates equal to subject, -1 when none (a null candidate
// ends the list).
int selectString(const char* subject, int count, const char* const* candidates);
// Asks for the password when the cipher suite needs one and stores it; always 0.
int promptForPassword(UserConfig* config);
// Adds the entry password to section RMCPP; 0.
int storePassword(UserConfig* config, const char* text);
