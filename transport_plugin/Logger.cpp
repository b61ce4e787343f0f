/*
 * Keeps one registry per module (sinks, prefix, lock), created during static initialisation and
 * deleted at exit; each Logger collects one message and, when destroyed, passes it under the lock
 * to every registered sink.
 */
#include "Logger.h"

#include <cstdlib>

namespace TransportPlugin {

namespace {

// A function-local static pointer is zero before any constructor runs, so code in any static
// initialisation order can safely test it.
LoggerRegistry*& registryPointer() {
  static LoggerRegistry* registry = nullptr;
  return registry;
}

void tearDownRegistry() {
  delete registryPointer();
  // Reset so messages logged after teardown find no registry and are dropped.
  registryPointer() = nullptr;
}

// Built during static initialisation, torn down at exit (or unload) before the standard
// streams go away.
struct RegistryInitialiser {
  RegistryInitialiser() {
    if (registryPointer() == nullptr) {
      registryPointer() = new LoggerRegistry();
      std::atexit(tearDownRegistry);
    }
  }
} registryInitialiser;

}  // namespace

LoggerRegistry::LoggerRegistry() : lock(new OsSpecificCritSectWin32()) {}

LoggerRegistry::~LoggerRegistry() {
  for (LogSink* sink : sinks) delete sink;
  delete lock;
  lock = nullptr;
  prefix.clear();
  sinks.clear();
}

void LogSinkOstream::write(int level, const char* text) {
  // Both are cast to unsigned, so a negative level counts as above any non-negative threshold and
  // is skipped.
  if (static_cast<unsigned>(level) > static_cast<unsigned>(threshold)) return;
  *stream << text;
  stream->flush();
}

Logger::Logger() : level(0) {
  LoggerRegistry* registry = registryPointer();
  if (registry != nullptr && !registry->prefix.empty()) *this << registry->prefix << ' ';
}

Logger::Logger(int level) : Logger() { this->level = level; }

Logger::~Logger() {
  try {
    dispatchToSinks(str().c_str(), level);
  } catch (...) {
  }
}

void dispatchToSinks(const char* text, int level) {
  LoggerRegistry* registry = registryPointer();
  if (registry == nullptr) return;
  registry->lock->enter();
  try {
    for (LogSink* sink : registry->sinks) sink->write(level, text);
  } catch (...) {
    // A sink that throws ends this message's dispatch only.
  }
  registry->lock->leave();
}

void addSink(LogSink* sink) {
  LoggerRegistry* registry = registryPointer();
  if (registry == nullptr) {
    // The registry owns its sinks; with no registry to own it, the sink is deleted here.
    delete sink;
    return;
  }
  registry->sinks.push_back(sink);
}

void addOstreamSink(std::ostream* stream, int threshold) { addSink(new LogSinkOstream(threshold, stream)); }

}  // namespace TransportPlugin
