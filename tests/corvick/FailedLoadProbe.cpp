// Loads Corvick.so while every allocation fails, as on an exhausted heap, then prints what its
// entry points answer: "initialize <status> connect <status>" in hexadecimal.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "PluginInterface.h"

namespace {
bool refuseAllocations = false;
}

// While refuseAllocations is set every new throws bad_alloc; otherwise it takes malloc, asking one
// byte for a zero-size request so a distinct pointer comes back.
void* operator new(std::size_t size) {
  if (refuseAllocations) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Allocations are refused only across dlopen, so the library's load-time setup fails while the
  // probe's own later calls can still allocate.
  refuseAllocations = true;
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  refuseAllocations = false;
  if (handle == nullptr) {
    std::printf("not loaded: %s\n", dlerror());
    return 1;
  }
  auto initialize = reinterpret_cast<DcmiInitializeFn>(dlsym(handle, "Dcmi_Initialize"));
  auto connect = reinterpret_cast<DcmiConnectFn>(dlsym(handle, "Dcmi_Connect"));
  if (initialize == nullptr || connect == nullptr) return 1;
  // Initialize gets a record with no log callback; both statuses are printed in hexadecimal for
  // the test to match exactly.
  PluginCallbacks callbacks = {nullptr};
  std::printf("initialize %x connect %x\n", static_cast<unsigned>(initialize(&callbacks)),
              static_cast<unsigned>(connect()));
  dlclose(handle);
  return 0;
}
