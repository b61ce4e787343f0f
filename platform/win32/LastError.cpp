#include "WinTypes.h"

namespace {
// One thread calls into every module; a plain static also survives a plug-in's unload
// cleanly, which a thread-local block in an unloaded library does not.
DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
