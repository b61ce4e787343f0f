/*
 * Describes the conformance results table as the program prints it, and reads verdicts back out of
 * a program's output. Each row is one of kResultRowTitles, then a space, the verdict word, a space
 * and a newline. verdictOf finds a row by its title and extracts the word, and verdictsOf does
 * this for every row. resultsTable builds the expected table and inserts the group header lines
 * before the first row of each group.
 */
#include "ResultRows.h"

#include <cstring>

namespace e2e {

// The array index is the row number used by verdictOf and resultsTable, and resultsTable places
// the group headers by index, so the order must stay as printed.
const char* const kResultRowTitles[kResultRowCount] = {
    "Test Case 1    : Get Device Id                               : ",
    "Test Case 2.1  : Supported DCMI Capabilities                 : ",
    "Test Case 2.2  : Minimum Platform Attributes                 : ",
    "Test Case 2.3  : Optional Platform Attributes                : ",
    "Test Case 2.4  : Manageability Access Attributes             : ",
    "Test Case 3    : Get System Guid                             : ",
    "Test Case 4    : Asset Tag Command                           : ",
    "Test Case 5.1  : Get SEL Info                                : ",
    "Test Case 5.2  : Reserve SEL                                 : ",
    "Test Case 5.3.1: Get SEL Entry with Reservation ID           : ",
    "Test Case 5.3.2: Get First SEL Entry without Reservation ID  : ",
    "Test Case 5.3.3: Get Last SEL Entry with Reservation ID      : ",
    "Test Case 5.4  : Clear SEL                                   : ",
    "Test Case 5.5  : Verify SEL                                  : ",
    "Test Case 6    : Temperature Sensor Discovery                : ",
    "Test Case 7    : Get SDR Repository Info                     : ",
    "Test Case 8.1  : Get Chassis Capabilities                    : ",
    "Test Case 8.2  : Chassis System Status                       : ",
    "Test Case 8.3  : Chassis Identify                            : ",
    "Test Case 8.4  : Get ACPI power state                        : ",
    "Test Case 8.5  : Chassis System Power OFF                    : ",
    "Test Case 8.6  : Chassis System Power ON                     : ",
    "Test Case 8.7  : Chassis System Reset                        : ",
    "Test Case 9    : VLAN Support Test                           : ",
    "Test Case 10   : SOL  Support Test                           : ",
    "Test Case 11   : TMODE Support Test                          : ",
    "Test Case 12   : Power Management                            : ",
    "Test Case 13.1 : Lan Configuration Gratutious Arp Check      : ",
    "Test Case 13.2 : Lan Configuration Arp Control Check         : ",
    "Test Case 13.3 : Lan Configuration IP Source Check           : ",
    "Test Case 13.4 : Lan Configuration Access Mode Check         : ",
    "Test Case 13.5 : Multi Session Test                          : ",
    "Test case 13.6 : DHCP Host String Discovery Test             : ",
};

const char* const kResultsTableHeading = "\n\n\n\t\tConformance Test Results.\n\n";

std::string verdictOf(const std::string& out, int row) {
  // rfind takes the last occurrence, so when the table appears more than once in out, the final
  // one decides.
  size_t at = out.rfind(kResultRowTitles[row]);
  if (at == std::string::npos) return "";
  at += std::strlen(kResultRowTitles[row]);
  // Here at indexes the space between title and verdict. For a title followed by " PASS \n", the
  // search from at+1 stops at the space after PASS and the result is "PASS"; title followed by "
  // \n" gives "".
  size_t end = out.find(" \n", at + 1);
  // The end check comes first, so out[at] is never read past the end of out.
  if (end == std::string::npos || out[at] != ' ') return "";
  return out.substr(at + 1, end - at - 1);
}

std::vector<std::string> verdictsOf(const std::string& out) {
  std::vector<std::string> verdicts;
  for (int row = 0; row < kResultRowCount; ++row) verdicts.push_back(verdictOf(out, row));
  return verdicts;
}

// verdicts must hold at least kResultRowCount entries; each row is rebuilt as title, space,
// verdict, space, newline.
std::string resultsTable(const std::vector<std::string>& verdicts) {
  std::string table = kResultsTableHeading;
  for (int row = 0; row < kResultRowCount; ++row) {
    // Group headers go before rows 1, 7, 9, 16 and 27, the first subtests of groups 2, 5, 5.3, 8
    // and 13; their trailing spaces are part of the expected text.
    if (row == 1) table += "Test Case 2    : Get DCMI Capabilities    \n";
    if (row == 7) table += "Test Case 5    : SEL                      \n";
    if (row == 9) table += "Test Case 5.3  : Get SEL Entry \n";
    if (row == 16) table += "Test Case 8    : Chassis \n";
    if (row == 27) table += "Test Case 13   : LAN Tests \n";
    table += std::string(kResultRowTitles[row]) + " " + verdicts[row] + " \n";
  }
  return table;
}

}  // namespace e2e
