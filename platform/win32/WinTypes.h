// Basic types of the Win32 calls this code was written against.
#pragma once

#include <cstdint>

typedef uint32_t DWORD;
typedef int BOOL;
typedef int32_t HRESULT;
typedef char* LPSTR;
typedef void* HMODULE;
typedef void* HLOCAL;
typedef void (*FARPROC)(void);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Error codes the platform layers report through GetLastError.
enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_ACCESS_DENIED = 5,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_BAD_EXE_FORMAT = 193,
};

DWORD GetLastError();
void SetLastError(DWORD code);
