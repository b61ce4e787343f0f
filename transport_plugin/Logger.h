// Leveled log messages and the sinks that write them. Each module that links this library
// holds its own registry: its own sinks, prefix and lock.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "PluginInterface.h"  // the LOG_LEVEL_ constants

namespace TransportPlugin {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(int level, const char* text) = 0;
};

class LogSinkOstream : public LogSink {
 public:
  LogSinkOstream(int threshold, std::ostream* stream) : threshold(threshold), stream(stream) {}
  ~LogSinkOstream() override = default;  // the stream belongs to someone else
  void write(int level, const char* text) override;

  int threshold;
  std::ostream* stream;
};

class OsSpecificCritSect {
 public:
  virtual ~OsSpecificCritSect() = default;
  virtual void enter() = 0;
  virtual void leave() = 0;
};

class OsSpecificCritSectWin32 : public OsSpecificCritSect {
 public:
  OsSpecificCritSectWin32() { InitializeCriticalSection(&section); }
  ~OsSpecificCritSectWin32() override { DeleteCriticalSection(&section); }
  void enter() override { EnterCriticalSection(&section); }
  void leave() override { LeaveCriticalSection(&section); }

 private:
  CRITICAL_SECTION section;
};

struct LoggerRegistry {
  LoggerRegistry();
  ~LoggerRegistry();
  LoggerRegistry(const LoggerRegistry&) = delete;
  LoggerRegistry& operator=(const LoggerRegistry&) = delete;

  OsSpecificCritSect* lock;
  std::vector<LogSink*> sinks;
  std::string prefix;
};

// One message: filled in one statement, handed to the sinks when destroyed.
//   TransportPlugin::Logger(LOG_LEVEL_SUMMARY) << "text" << value;
class Logger : public std::ostringstream {
 public:
  Logger();
  explicit Logger(int level);
  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int level;
};

void dispatchToSinks(const char* text, int level);
void addSink(LogSink* sink);
void addOstreamSink(std::ostream* stream, int threshold);

}  // namespace TransportPlugin
