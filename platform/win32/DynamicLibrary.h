// Loading shared libraries by name.
//
// LoadLibraryA looks a bare file name up in the program's own folder first, then in the
// loader's usual places, never in the working directory. On failure GetLastError holds the
// system error number: ERROR_FILE_NOT_FOUND (2) when no such file exists, otherwise errno of
// the failed load (or ERROR_BAD_EXE_FORMAT when the loader gives none).
#pragma once

#include "WinTypes.h"

// What a plug-in's name is completed with to give its file name.
#define PLATFORM_LIBRARY_SUFFIX ".so"

HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
