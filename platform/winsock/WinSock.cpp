/*
 * Supplies the Windows Sockets additions over POSIX descriptors. A system failure stays a POSIX
 * errno until WSAGetLastError converts it through the errno table, while checks made here store a
 * Windows number directly with WSASetLastError, which clears errno so that number is not
 * overwritten. Calls that reach the system clear errno first, so only their own failure is
 * reported. Startup and cleanup merely count calls; no socket call here checks them.
 */
#include "WinSock.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Raised by each WSAStartup and lowered by each WSACleanup; a cleanup beyond the startups fails
// with WSANOTINITIALISED.
int startupCount = 0;
// One thread calls the plug-in (no thread_local: a TLS block of an unloaded library trips LeakSanitizer).
int lastSocketError = 0;

struct ErrnoMapping {
  int posix;
  int wsa;
};

// Searched from the top, first match wins; several errno values fold into one number, e.g. EPERM
// and EACCES both become WSAEACCES (10013).
const ErrnoMapping errnoMappings[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // Only UDP sockets are made here: Windows reports an ICMP port unreachable on a
    // datagram socket as a reset connection.
    {ECONNREFUSED, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {EPIPE, WSAESHUTDOWN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

// Zero stays 0 (no error); an errno absent from the table, such as ENOENT, becomes
// WSASYSCALLFAILURE (10107).
int wsaErrorFromErrno(int error) {
  if (error == 0) return 0;
  for (const ErrnoMapping& mapping : errnoMappings) {
    if (mapping.posix == error) return mapping.wsa;
  }
  return WSASYSCALLFAILURE;
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // The low byte is the major version asked for: MAKEWORD(2, 2) passes, major 0 is refused, and
  // any accepted request is answered with 2.2.
  if ((versionRequested & 0xFF) < 1) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof(*data));
  data->wVersion = MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  ++startupCount;
  return 0;
}

int WSACleanup() {
  if (startupCount == 0) {
    lastSocketError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --startupCount;
  return 0;
}

// The errno of the failed call is read here; a layer call that failed on its own has set
// its number already and cleared errno.
int WSAGetLastError() {
  // errno is converted and then cleared, so repeated calls return the same stored number until
  // errno is set again.
  if (errno != 0) {
    lastSocketError = wsaErrorFromErrno(errno);
    errno = 0;
  }
  return lastSocketError;
}

void WSASetLastError(int code) {
  errno = 0;
  lastSocketError = code;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (argp == nullptr) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  if (static_cast<unsigned long>(cmd) != static_cast<unsigned long>(FIONBIO)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int nonBlocking = *argp != 0 ? 1 : 0;
  errno = 0;
  return ioctl(static_cast<int>(s), FIONBIO, &nonBlocking) == 0 ? 0 : SOCKET_ERROR;
}

int closesocket(SOCKET s) {
  errno = 0;
  return ::close(static_cast<int>(s)) == 0 ? 0 : SOCKET_ERROR;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  if (s == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (len < 0 || (buf == nullptr && len > 0)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  int type = 0;
  socklen_t typeLength = sizeof(type);
  // MSG_TRUNC makes a datagram socket report the datagram's whole length.
  bool datagram = getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM;
  errno = 0;
  // With MSG_TRUNC the kernel returns the datagram's full length even when only len bytes fit: a
  // 1500-byte datagram into a 512-byte buffer fills buf with 512 bytes and returns 1500, which the
  // check below turns into WSAEMSGSIZE.
  ssize_t received = ::recv(static_cast<int>(s), static_cast<void*>(buf), static_cast<size_t>(len), flags | (datagram ? MSG_TRUNC : 0));
  if (received < 0) return SOCKET_ERROR;
  if (received > len) {
    WSASetLastError(WSAEMSGSIZE);
    return SOCKET_ERROR;
  }
  return static_cast<int>(received);
}

bool resolveNumericHost(const char* host, in_addr* address) {
  if (host == nullptr || address == nullptr || inet_aton(host, address) == 0) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return false;
  }
  return true;
}
