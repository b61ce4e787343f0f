// Runs console reads named on the command line, in order, and reports on standard error what
// each one returned, so that tests can drive the console layer through a pipe or a terminal.
//   int | word | char | key | discard | anykey | password
// "password" runs the password prompt for user "admin" with cipher suite 3 and reports the
// stored text (this program exists for the tests only).
#include <cstdio>
#include <string>

#include "AppConsole.h"
#include "Console.h"
#include "RmcppOptions.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string operation = argv[i];
    if (operation == "int") {
      int value = -12345;
      int result = consoleScanInt(&value);
      std::fprintf(stderr, "int %d %d\n", result, value);
    } else if (operation == "word") {
      std::string word = "-";
      bool read = consoleReadWord(&word);
      std::fprintf(stderr, "word %d %s\n", read ? 1 : 0, word.c_str());
    } else if (operation == "char") {
      std::fprintf(stderr, "char %d\n", consoleGetChar());
    } else if (operation == "key") {
      std::fprintf(stderr, "key %d\n", consoleGetKeyNoEcho());
    } else if (operation == "discard") {
      consoleDiscardPending();
    } else if (operation == "anykey") {
      pressAnyKey();
      std::fprintf(stderr, "anykey\n");
    } else if (operation == "password") {
      UserConfig config;
      config.sections["RMCPP"] = new ConfigSection();
      config.sections["RMCPP"]->entries.push_back(new ConfigEntry{"username", "admin"});
      config.sections["RMCPP"]->entries.push_back(new ConfigEntry{"ciphersuite", "3"});
      promptForPassword(&config);
      const char* password = getConfigValue("RMCPP", &config, "password");
      std::fprintf(stderr, "password [%s]\n", password != nullptr ? password : "(none)");
    }
  }
  return 0;
}
