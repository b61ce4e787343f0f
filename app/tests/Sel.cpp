// Not built yet: the rows report SKIPPED and nothing is sent.
#include "Sel.h"

void testSel(const UserConfig*, ConformanceResults&, bool) {}
