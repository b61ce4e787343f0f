// Loading shared libraries by name.
//
// LoadLibraryA looks a bare file name up in the program's own folder first, then in the
// absolute folders of LD_LIBRARY_PATH and the system's library folders, never in the working
// directory. On failure GetLastError holds the
// number Windows gives: ERROR_FILE_NOT_FOUND (2) when no such file exists, ERROR_ACCESS_DENIED
// (5) for a file that cannot be read, ERROR_MOD_NOT_FOUND (126) when a library it needs is
// missing, ERROR_PROC_NOT_FOUND (127) when a symbol it needs is missing, ERROR_BAD_EXE_FORMAT
// (193) for anything else that does not load.
#pragma once

#include "WinTypes.h"

// What a plug-in's name is completed with to give its file name.
#define PLATFORM_LIBRARY_SUFFIX ".so"

HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
