#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

// The folders searched after the program's own: the absolute entries of LD_LIBRARY_PATH, then
// the system's library folders. Empty and relative entries are skipped, so that no search ever
// reaches the working directory.
std::vector<std::string> librarySearchFolders() {
  std::vector<std::string> folders{programFolder()};
  if (const char* searchPath = std::getenv("LD_LIBRARY_PATH")) {
    std::string entries(searchPath);
    size_t start = 0;
    while (start <= entries.size()) {
      size_t end = entries.find(':', start);
      if (end == std::string::npos) end = entries.size();
      std::string entry = entries.substr(start, end - start);
      if (!entry.empty() && entry[0] == '/') folders.push_back(entry + "/");
      start = end + 1;
    }
  }
  for (const char* system : {"/usr/local/lib/", "/usr/lib/", "/lib/"}) folders.push_back(system);
  return folders;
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
    // The loader is always handed a full path: its own search of a bare name could take an
    // empty search-path entry for the working directory.
    for (const std::string& folder : librarySearchFolders()) {
      if (fileExists(folder + name)) {
        path = folder + name;
        break;
      }
    }
  }
  if (path.empty() || !fileExists(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (access(path.c_str(), R_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(loadFailureCode(dlerror()));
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
