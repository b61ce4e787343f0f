#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

std::string programFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  std::string exe(path, static_cast<size_t>(length));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The Windows number for a file that exists but does not load.
DWORD loadFailureCode(const char* loaderText) {
  std::string text = loaderText != nullptr ? loaderText : "";
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (text.find("cannot open shared object file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(fileName);
  std::string path;
  if (name.find('/') != std::string::npos) {
    path = name;
  } else {
    std::string besideProgram = programFolder() + name;
    // A bare name never resolves against the working directory: the loader's own search
    // (rpath, LD_LIBRARY_PATH, system folders) only sees names without a slash.
    path = fileExists(besideProgram) ? besideProgram : name;
  }
  if (path.find('/') != std::string::npos && !fileExists(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (path.find('/') != std::string::npos && access(path.c_str(), R_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(path.find('/') == std::string::npos ? ERROR_FILE_NOT_FOUND : loadFailureCode(dlerror()));
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  dlerror();
  void* address = dlsym(module, procName);
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return dlclose(module) == 0 ? TRUE : FALSE;
}
