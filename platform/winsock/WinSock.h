// Windows Sockets on POSIX sockets.
//
// socket, htons, connect, send, select and shutdown are the POSIX calls themselves (their
// results agree with Windows: -1 and an error to fetch). What Windows adds is here:
// WSAStartup/WSACleanup, WSAGetLastError with the errno of the last failed call turned into
// its Windows Sockets number, ioctlsocket, closesocket, and a recv that fails a datagram too
// long for the buffer with WSAEMSGSIZE as Windows does. Host names are parsed numerically
// only (resolveNumericHost), never looked up.
#pragma once

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "WinTypes.h"

typedef uint16_t WORD;
typedef unsigned long u_long;
// A socket handle as Windows has it; the POSIX descriptor -1 converts to INVALID_SOCKET.
typedef uintptr_t SOCKET;

#ifndef INVALID_SOCKET
#define INVALID_SOCKET ((SOCKET)(~(SOCKET)0))
#endif
#define SOCKET_ERROR (-1)
#define SD_SEND SHUT_WR
#define MAKEWORD(low, high) ((WORD)(((uint8_t)(low)) | (((WORD)((uint8_t)(high))) << 8)))

// The Windows Sockets error numbers this layer reports.
enum {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAEOPNOTSUPP = 10045,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSASYSNOTREADY = 10091,
  WSAVERNOTSUPPORTED = 10092,
  WSANOTINITIALISED = 10093,
  WSASYSCALLFAILURE = 10107,
  WSAHOST_NOT_FOUND = 11001,
};

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int code);

// The Windows Sockets number of a POSIX errno value.
int wsaErrorFromErrno(int error);

// FIONBIO switches non-blocking mode on (*argp != 0) or off.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int closesocket(SOCKET s);

// Windows' recv: a datagram longer than len fills the buffer and fails with WSAEMSGSIZE.
// (Chosen over the POSIX recv by its char* buffer and int length.)
int recv(SOCKET s, char* buf, int len, int flags);

// Dotted text ("a.b.c.d", "a.b.c", "a.b", "a"; decimal, octal or hexadecimal parts) as the
// platform's resolver reads a numeric host. False with WSAHOST_NOT_FOUND when the text is no
// numeric address; no name service is asked.
bool resolveNumericHost(const char* host, in_addr* address);
