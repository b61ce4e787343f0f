// System error texts, looked up the way FormatMessageA does for FORMAT_MESSAGE_FROM_SYSTEM.
//
// Only the allocate-buffer form is offered: *buffer receives a text that LocalFree releases.
// The result is the text's length, 0 when the system knows no text for the code.
#pragma once

#include "WinTypes.h"

enum : DWORD {
  FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100,
  FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200,
  FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000,
  FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF,
};

#define LANG_NEUTRAL 0x00
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(primary, sub) ((DWORD)((((DWORD)(sub)) << 10) | (DWORD)(primary)))

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments);
HLOCAL LocalFree(HLOCAL memory);
