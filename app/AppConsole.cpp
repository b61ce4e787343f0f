/*
 * Shows the program's console dialogue: a start-up banner with the tool and spec revisions, the
 * main menu that reads the operator's numeric choice, a timed wait, and a final keypress prompt.
 * Text goes out through the Logger at summary level or through the console print routines.
 */
#include "AppConsole.h"

#include "Clock.h"
#include "Console.h"
#include "Logger.h"

using TransportPlugin::Logger;

namespace {
const char* const toolRevision = "1.4";
const char* const specRevision = "1.00";
// How long a wait sleeps between two readings of the clock.
const int waitPollMilliseconds = 20;
}  // namespace

void printBanner() {
  Logger(LOG_LEVEL_SUMMARY) << "\n\nVeltrane Test Suite application started.";
  Logger(LOG_LEVEL_SUMMARY) << "\n\n===============================================================\n";
  Logger(LOG_LEVEL_SUMMARY) << "\t\t   Veltrane Test Suite!\n\n";
  Logger(LOG_LEVEL_SUMMARY) << "\t\t   **  Tool Revision " << toolRevision << " **\n";
  Logger(LOG_LEVEL_SUMMARY) << "\t\t   **  Spec Revision " << specRevision << " **\n";
  Logger(LOG_LEVEL_SUMMARY) << "===============================================================\n\n\n";
}

// The number is written into the caller's int. runConformanceTests treats 2 as in band and any
// other value as out of band.
void showMainMenu(int* choice) {
  Logger(LOG_LEVEL_SUMMARY) << "\t\t\t** Veltrane Test Main Menu **\n\n";
  Logger(LOG_LEVEL_SUMMARY) << "Enter a number and <Enter> to start the test required:\n\n";
  Logger(LOG_LEVEL_SUMMARY) << "RMCP+ - OOB Conformance Test..........................1\n";
  Logger(LOG_LEVEL_SUMMARY) << "KCS - InBand Conformance Test (Run on UUT only)........2\n";
  Logger(LOG_LEVEL_SUMMARY) << "Validate RMCP+ CipherSuites Supported on Platform OOB..3\n";
  Logger(LOG_LEVEL_SUMMARY) << "EXIT Test .............................................0\n\n";
  Logger(LOG_LEVEL_SUMMARY) << "-> ";
  consoleScanInt(choice);
}

// Zero or a negative count returns right after the message, because the first check already finds
// the difference not below seconds. Otherwise the clock is polled every waitPollMilliseconds.
void waitSeconds(int seconds) {
  std::time_t start = clockSeconds();
  consolePrintf("\n\tWaiting for %d seconds.", seconds);
  while (clockSeconds() - start < seconds) clockSleepMilliseconds(waitPollMilliseconds);
}

// Pending input is discarded first, so a key already typed cannot end the prompt at once.
void pressAnyKey() {
  consoleDiscardPending();
  consolePrintf("\n\nPress any key to exit...\n\n");
  consoleGetChar();
}
