/*
 * Turns a numeric system, socket, cryptographic or COM code into its fixed English description by
 * a linear search of a static table, then hands the caller a malloc'd, NUL-terminated copy.
 * FormatMessageA writes that copy's pointer through buffer, which the allocate-buffer form treats
 * as a char**, and LocalFree later releases it with free. Source, language, size and arguments are
 * ignored, so an insert such as %1 comes back literally. Each failure returns 0 and leaves its
 * reason for GetLastError.
 */
#include "SystemMessage.h"

#include <cstdlib>
#include <cstring>

namespace {

// One table row: a code as FormatMessageA receives it, with socket numbers written in decimal and
// HRESULTs as their unsigned bit pattern, and the static text returned for it.
struct SystemText {
  DWORD code;
  const char* text;
};

// The system's descriptions of the codes that the socket, cryptographic, library and COM
// layers report. A code not listed has no text.
const SystemText systemTexts[] = {
    {0x00000000, "The operation completed successfully."},
    {0x00000002, "The system cannot find the file specified."},
    {0x00000005, "Access is denied."},
    {0x00000006, "The handle is invalid."},
    {0x00000008, "Not enough memory resources are available to process this command."},
    {0x0000000D, "The data is invalid."},
    {0x00000057, "The parameter is incorrect."},
    {0x0000007E, "The specified module could not be found."},
    {0x0000007F, "The specified procedure could not be found."},
    {0x000000C1, "%1 is not a valid Win32 application."},
    {0x000000EA, "More data is available."},
    {0x00000103, "No more data is available."},
    {0x000005B4, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040,
     "A message sent on a datagram socket was larger than the internal message buffer or some other network "
     "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the "
            "socket type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt "
            "call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation "
            "was in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space "
            "or because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when "
            "sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in "
            "that direction with a previous shutdown call."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {10107, "A system call that should never fail has failed."},
    {11001, "No such host is known."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80010119, "Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot be "
                 "changed once initialized."},
    {0x80020005, "Type mismatch."},
    {0x80020008, "Bad variable type."},
    {0x8002000B, "Invalid index."},
    {0x8002000D, "Memory is locked."},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040154, "Class not registered"},
    {0x800401F0, "CoInitialize has not been called."},
    {0x80070005, "Access is denied."},
    {0x8007000E, "Not enough memory resources are available to complete this operation."},
    {0x800700EA, "More data is available."},
    {0x80070057, "The parameter is incorrect."},
    {0x800705B4, "This operation returned because the timeout period expired."},
    {0x80090001, "Bad UID."},
    {0x80090002, "Bad Hash."},
    {0x80090003, "Bad Key."},
    {0x80090004, "Bad Length."},
    {0x80090005, "Bad Data."},
    {0x80090006, "Invalid Signature."},
    {0x80090008, "Invalid algorithm specified."},
    {0x80090009, "Invalid flags specified."},
    {0x8009000A, "Invalid type specified."},
    {0x8009000F, "Object already exists."},
    {0x80090016, "Keyset does not exist"},
    {0x8009001D, "Provider DLL failed to initialize correctly."},
    {0x80090020, "An internal error occurred."},
};

}  // namespace

// Finds the first row whose code equals messageId and copies its text, terminator included, into a
// fresh block; the result is the length without the terminator. For example, messageId 0x80090003
// matches "Bad Key.", so a 9-byte block is allocated and 8 is returned. Every text in the table is
// non-empty, code 0 included, so a 0 result always means failure.
DWORD FormatMessageA(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, LPSTR buffer,
                     DWORD /*size*/, void* /*arguments*/) {
  // Only the system-table, allocate-buffer form is offered: a call without either flag, or with no
  // place to store the pointer, is refused before *buffer is touched, so a caller's own character
  // buffer never has a pointer written into it.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0 ||
      buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *reinterpret_cast<char**>(buffer) = nullptr;
  // The pointer was cleared just above, so every later failure (no matching code, or no memory)
  // leaves the caller holding null, and LocalFree on that null does nothing.
  for (const SystemText& entry : systemTexts) {
    if (entry.code != messageId) continue;
    size_t length = std::strlen(entry.text);
    // The extra byte holds the NUL that the memcpy below copies along with the text, so the caller
    // receives a C string.
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(text, entry.text, length + 1);
    *reinterpret_cast<char**>(buffer) = text;
    return static_cast<DWORD>(length);
  }
  // A code absent from the table is reported apart from ERROR_INVALID_PARAMETER, since the
  // arguments themselves were acceptable; *buffer stays null.
  SetLastError(0x13D);  // ERROR_MR_MID_NOT_FOUND
  return 0;
}

// Releases a text from FormatMessageA with free, matching its malloc; null is accepted and
// ignored. Null is always returned, which Windows callers read as success.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
