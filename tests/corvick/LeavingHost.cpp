// A host that leaves while connected: loads the plug-in, connects, reads the device ID and
// returns from main with the session open and the library still loaded.
// Arguments: plug-in path, target address, user, password, cipher suite, and optionally
// "exit-handler": after the connect the host registers an exit handler that frees the buffer its
// log callback writes into; a log call after that handler ran prints "log call after the host's
// exit handler" (and writes into the freed buffer, which the sanitizers report).
// Prints the plug-in's log lines, then "connect <status> getdeviceid <status> cc <code>" in
// hexadecimal.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PluginInterface.h"

namespace {

const size_t LOG_BUFFER_SIZE = 512;
char* logBuffer = nullptr;  // the host's state that its log callback uses
bool left = false;          // the host's exit handler ran

int printLine(int /*level*/, const char* text) {
  if (left) {
    static const char late[] = "log call after the host's exit handler\n";
    ssize_t written = write(STDOUT_FILENO, late, sizeof(late) - 1);
    (void)written;
  }
  if (logBuffer != nullptr) std::strncpy(logBuffer, text, LOG_BUFFER_SIZE - 1);
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

void leave() {
  left = true;
  std::free(logBuffer);  // the pointer stays, as a host that forgets it would leave it
}

}  // namespace

int main(int argc, char** argv) {
  bool exitHandler = argc == 7 && std::strcmp(argv[6], "exit-handler") == 0;
  if (argc != 6 && !exitHandler) {
    std::fprintf(stderr, "usage: %s PLUGIN ADDRESS USER PASSWORD CIPHERSUITE [exit-handler]\n", argv[0]);
    return 2;
  }
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::printf("not loaded: %s\n", dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<DcmiInitializeFn>(dlsym(handle, "Dcmi_Initialize"));
  auto configure = reinterpret_cast<DcmiConfigureFn>(dlsym(handle, "Dcmi_Configure"));
  auto connect = reinterpret_cast<DcmiConnectFn>(dlsym(handle, "Dcmi_Connect"));
  auto sendCmd = reinterpret_cast<DcmiSendCmdFn>(dlsym(handle, "Dcmi_SendCmd"));
  if (initialize == nullptr || configure == nullptr || connect == nullptr || sendCmd == nullptr) return 1;

  logBuffer = static_cast<char*>(std::malloc(LOG_BUFFER_SIZE));
  PluginCallbacks callbacks = {printLine};
  if (initialize(&callbacks) != 0) return 1;
  const char* const options[][2] = {
      {"targetip", argv[2]}, {"username", argv[3]}, {"password", argv[4]}, {"ciphersuite", argv[5]}};
  for (const auto& option : options) {
    if (configure(option[0], option[1]) != 0) {
      std::printf("configure %s refused\n", option[0]);
      return 1;
    }
  }
  int connected = connect();
  if (exitHandler) std::atexit(leave);
  IpmiRequest request = {};
  request.netFun = 0x06;
  request.cmd = 0x01;  // Get Device ID
  request.rsAddr = 0x20;
  IpmiResponse response = {};
  int sent = connected == 0 ? sendCmd(&request, &response) : -1;
  std::printf("connect %x getdeviceid %x cc %x\n", static_cast<unsigned>(connected), static_cast<unsigned>(sent),
              static_cast<unsigned>(response.compCode));
  std::fflush(stdout);
  return 0;  // no Dcmi_Disconnect, no dlclose: the plug-in is left to the process's exit
}
