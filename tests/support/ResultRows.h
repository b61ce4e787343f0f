// The results table as end-to-end tests expect it: the 33 row titles as printed, the group
// headers, and the verdict word of a row in a program's output.
#pragma once

#include <string>
#include <vector>

namespace e2e {

enum { kResultRowCount = 33 };

extern const char* const kResultRowTitles[kResultRowCount];
extern const char* const kResultsTableHeading;

// The verdict word printed for a row ("PASS", "FAIL", "SKIPPED", "ABORTED"), "" when the row is missing.
std::string verdictOf(const std::string& out, int row);
// The verdict words of all rows, in order.
std::vector<std::string> verdictsOf(const std::string& out);

// The whole table as the program prints it, one verdict word per row.
std::string resultsTable(const std::vector<std::string>& verdicts);

}  // namespace e2e

using e2e::kResultRowTitles;
using e2e::verdictOf;
using e2e::verdictsOf;
