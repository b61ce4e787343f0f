// Veltrane: loads the transport plug-ins, reads userconf.cfg, sets up logging and runs the
// operator's menu choice.
#include <exception>
#include <fstream>

#include "AppConsole.h"
#include "CipherSuites.h"
#include "Clock.h"
#include "ConformanceDriver.h"
#include "Console.h"
#include "Logger.h"
#include "PluginManager.h"
#include "RequestPath.h"
#include "RmcppOptions.h"
#include "UserConfig.h"

using TransportPlugin::Logger;

namespace {

// These IDs tie the names given to loadPlugins to the getPlugin lookups.
enum PluginId { rmcppPluginId = 0, inbandPluginId = 1 };

// The value showMainMenu stores in choice; runChoice dispatches on it.
enum MenuChoice { choiceExit = 0, choiceRmcpp = 1, choiceInband = 2, choiceCipherSuites = 3 };

// The process exit codes. A test failure never shows up here.
enum ExitCode {
  exitSuccess = 0,
  exitPluginFailure = -1,
  exitConfigurationFailure = -3,
  exitLoggingFailure = -4,
  exitUnsupportedChoice = -5
};

// The pause in seconds before returning on exit or on an unsupported choice.
const int menuExitWaitSeconds = 2;

// Writes the run's date and time at the top of the log file.
void writeLogFileHeader(std::ofstream& logFile) {
  char date[9];
  char time[9];
  clockLocalDate(date);
  clockLocalTime(time);
  logFile << "Date: " << date << "\tTime: " << time << "\n\n";
  logFile.flush();
}

// Shared by the RMCP+ test path and the cipher-suite path when applyPluginConfiguration refuses
// the configuration.
void logConfigurationRefused() {
  Logger(LOG_LEVEL_ERROR) << "\n applyPluginConfiguration failed to configure RMCPP";
  Logger(LOG_LEVEL_ERROR) << "\n Modify User Configuration file or check transport dll versions";
}

void logInbandConnectFailure() { Logger(LOG_LEVEL_ERROR) << "\n\nABORT: KCS Host Interface connect returned an error\n"; }

// The test set over the transport in currentTransport; the exit code does not depend on the results.
int connectAndRunTests(UserConfig& config, int choice, void (*reportConnectFailure)()) {
  // currentTransport must already be set. On a failed connect the callback logs, closeInterface is
  // not called and the tests are skipped.
  if (currentTransport->Dcmi_Connect() != 0) {
    reportConnectFailure();
    pressAnyKey();
    return exitPluginFailure;
  }
  // The test results are not looked at. closeInterface runs only after a successful connect.
  runConformanceTests(&config, choice);
  closeInterface();
  pressAnyKey();
  return exitSuccess;
}

// The order is validate options, prompt for the password, choose the plug-in, apply the
// configuration, then connect.
int runRmcppTests(UserConfig& config, PluginManager& plugins, int choice) {
  Logger(LOG_LEVEL_SUMMARY) << "User has selected to run the RMCP+ OOB Veltrane Test.\n\n";
  if (validateRmcppOptions(&config) != 0) {
    pressAnyKey();
    return exitConfigurationFailure;
  }
  promptForPassword(&config);
  currentTransport = plugins.getPlugin(rmcppPluginId);
  if (applyPluginConfiguration("RMCPP", &config, currentTransport) != 0) {
    logConfigurationRefused();
    pressAnyKey();
    return exitConfigurationFailure;
  }
  return connectAndRunTests(config, choice, reportRmcppConnectFailure);
}

// Skips option validation and the password prompt that the RMCP+ path runs.
int runInbandTests(UserConfig& config, PluginManager& plugins, int choice) {
  Logger(LOG_LEVEL_SUMMARY) << "User has selected to run the In-Band Direct (via KCS) Host Interface Veltrane Test.\n";
  currentTransport = plugins.getPlugin(inbandPluginId);
  // The in-band plug-in refuses every option, so a refusal does not stop the run.
  applyPluginConfiguration("KCS", &config, currentTransport);
  return connectAndRunTests(config, choice, logInbandConnectFailure);
}

// Selects the RMCP+ plug-in and applies the configuration but does not connect. The exit code is
// whatever runCipherSuiteValidation returns.
int runCipherSuiteChoice(UserConfig& config, PluginManager& plugins) {
  Logger(LOG_LEVEL_SUMMARY) << "User has selected to validate CipherSuites supported in Managment Controller\n\n";
  if (validateRmcppOptions(&config) != 0) {
    pressAnyKey();
    return exitConfigurationFailure;
  }
  // Cipher suite 1 makes the prompt ask for the password even when the file names suite 0.
  setCipherSuiteOption(&config, "1");
  promptForPassword(&config);
  // Suite 0 is restored before the configuration is applied, so the plug-in receives "0" whatever
  // the file named.
  setCipherSuiteOption(&config, "0");
  currentTransport = plugins.getPlugin(rmcppPluginId);
  if (applyPluginConfiguration("RMCPP", &config, currentTransport) != 0) {
    logConfigurationRefused();
    pressAnyKey();
    return exitConfigurationFailure;
  }
  return runCipherSuiteValidation(&config);
}

// Sends each menu choice to its path. Any value outside 0 to 3 ends with exitUnsupportedChoice.
int runChoice(int choice, UserConfig& config, PluginManager& plugins) {
  switch (choice) {
    case choiceRmcpp:
      return runRmcppTests(config, plugins, choice);
    case choiceInband:
      return runInbandTests(config, plugins, choice);
    case choiceCipherSuites:
      return runCipherSuiteChoice(config, plugins);
    case choiceExit:
      Logger(LOG_LEVEL_SUMMARY) << "\nUser has opted to exit the test.";
      Logger(LOG_LEVEL_SUMMARY) << "\nExiting Conformance Test Suite\n";
      waitSeconds(menuExitWaitSeconds);
      return exitSuccess;
    default:
      Logger(LOG_LEVEL_SUMMARY) << "\nOption not supported, Exiting Conformance Test Suite\n";
      waitSeconds(menuExitWaitSeconds);
      return exitUnsupportedChoice;
  }
}

// Everything between building and tearing down the three objects of the run.
int run(std::ofstream& logFile, UserConfig& config, PluginManager& plugins) {
  try {
    // Each plug-in name is bound to the ID that the run functions later pass to getPlugin.
    plugins.loadPlugins({{rmcppPluginId, "Corvick"}, {inbandPluginId, "Tamberin"}});
  } catch (const std::exception& failure) {
    consolePrintf("\nABORT: Failed to initialize plug-in libraries: %s\n", failure.what());
    pressAnyKey();
    return exitPluginFailure;
  }
  // Plug-ins are loaded first, then the configuration, then logging. Each failure stops the run
  // with its own exit code.
  if (loadUserConfig(&config) != 0) {
    consolePrintf("\n\nFailed to load Configuration\n");
    pressAnyKey();
    return exitConfigurationFailure;
  }
  if (configureLogging(&config, &logFile) != 0) {
    consolePrintf("\n\nFailed to open Logger File\n");
    pressAnyKey();
    return exitLoggingFailure;
  }
  // The header is written only when configureLogging left the file open.
  if (logFile.is_open()) writeLogFileHeader(logFile);
  printBanner();
  // If showMainMenu leaves choice untouched, -1 falls to the default case and returns
  // exitUnsupportedChoice.
  int choice = -1;
  showMainMenu(&choice);
  return runChoice(choice, config, plugins);
}

}  // namespace

// The nested scopes destroy PluginManager first, then UserConfig, then the log file stream, each
// before main returns.
int main() {
  std::ofstream logFile;
  int exitCode;
  {
    UserConfig config;
    {
      PluginManager plugins;
      exitCode = run(logFile, config, plugins);
    }
  }
  return exitCode;
}
