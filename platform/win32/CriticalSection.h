// Critical sections: a lock that its owning thread may take again.
#pragma once

#include <mutex>
#include <new>

// Raw bytes sized and aligned for a recursive_mutex; the mutex exists only between
// InitializeCriticalSection, which constructs it in place, and DeleteCriticalSection, which
// destroys it, so Enter and Leave are valid only in between.
struct CRITICAL_SECTION {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
  std::recursive_mutex& mutex() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage)); }
};

inline void InitializeCriticalSection(CRITICAL_SECTION* section) { new (section->storage) std::recursive_mutex(); }
inline void DeleteCriticalSection(CRITICAL_SECTION* section) { section->mutex().~recursive_mutex(); }
inline void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex().lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex().unlock(); }
