// The logging library: thresholds, one message per statement, sinks that throw, the lock.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "PluginLogCallback.h"

using TransportPlugin::Logger;

namespace {

// Sinks cannot be removed from the registry, so each test's sinks go quiet when the test ends.
struct TestScope {
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~TestScope() { *alive = false; }
};

struct RecordingSink : TransportPlugin::LogSink {
  RecordingSink(std::shared_ptr<bool> alive, std::vector<std::string>* messages) : alive(alive), messages(messages) {}
  void write(int level, const char* text) override {
    if (*alive) messages->push_back(std::to_string(level) + ":" + text);
  }
  std::shared_ptr<bool> alive;
  std::vector<std::string>* messages;
};

struct ThrowingSink : TransportPlugin::LogSink {
  explicit ThrowingSink(std::shared_ptr<bool> alive) : alive(alive) {}
  void write(int, const char*) override {
    if (*alive) throw std::runtime_error("sink failed");
  }
  std::shared_ptr<bool> alive;
};

// A stream sink whose stream outlives the test that registered it.
std::ostringstream* registerStream(int threshold) {
  static std::list<std::ostringstream> streams;
  std::ostringstream* stream = &streams.emplace_back();
  TransportPlugin::addOstreamSink(stream, threshold);
  return stream;
}

}  // namespace

TEST(Logger, StatementWithoutSinksIsDropped) {
  // Runs in a process of its own under ctest; as a whole program it only checks nothing throws.
  Logger(LOG_LEVEL_ERROR) << "nobody hears this " << 42;
  TransportPlugin::dispatchToSinks("nor this", LOG_LEVEL_ERROR);
}

TEST(Logger, ThresholdsDecideWhichSinkWrites) {
  std::ostringstream* console = registerStream(LOG_LEVEL_SUMMARY);
  std::ostringstream* file = registerStream(LOG_LEVEL_DETAILS);
  struct Case {
    int level;
    bool onConsole;
    bool inFile;
  } cases[] = {{LOG_LEVEL_ERROR, true, true},    {LOG_LEVEL_NOTICE, true, true}, {LOG_LEVEL_SUMMARY, true, true},
               {LOG_LEVEL_SUMMARY + 1, false, true}, {LOG_LEVEL_DETAILS, false, true}, {LOG_LEVEL_TRACE, false, false},
               {LOG_LEVEL_DEBUG, false, false},  {-1, false, false}};  // -1 compares as the largest unsigned level
  for (const Case& c : cases) {
    console->str("");
    file->str("");
    Logger(c.level) << "level " << c.level << "\n";
    std::string expected = "level " + std::to_string(c.level) + "\n";
    EXPECT_EQ(console->str(), c.onConsole ? expected : "") << c.level;
    EXPECT_EQ(file->str(), c.inFile ? expected : "") << c.level;
  }
  console->str("");
  file->str("");
}

TEST(Logger, OneMessagePerStatementWithNothingAdded) {
  TestScope scope;
  std::vector<std::string> messages;
  TransportPlugin::addSink(new RecordingSink(scope.alive, &messages));
  Logger(LOG_LEVEL_SUMMARY) << "\t0x" << std::hex << std::uppercase << 0xAB << " and " << std::dec << 7;
  Logger(LOG_LEVEL_DETAILS) << "\n";
  Logger{LOG_LEVEL_TRACE};
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "10:\t0xAB and 7");
  EXPECT_EQ(messages[1], "50:\n");
  EXPECT_EQ(messages[2], "100:");
}

TEST(Logger, ThrowingSinkStopsOnlyTheSinksAfterIt) {
  TestScope scope;
  std::vector<std::string> before, after;
  TransportPlugin::addSink(new RecordingSink(scope.alive, &before));
  TransportPlugin::addSink(new ThrowingSink(scope.alive));
  TransportPlugin::addSink(new RecordingSink(scope.alive, &after));
  Logger(LOG_LEVEL_ERROR) << "first";
  Logger(LOG_LEVEL_ERROR) << "second";
  EXPECT_EQ(before, (std::vector<std::string>{"0:first", "0:second"}));
  EXPECT_TRUE(after.empty());
  EXPECT_EQ(pluginLogCallback(LOG_LEVEL_ERROR, "third"), 0);  // the throw is swallowed inside the dispatch
  EXPECT_EQ(before.size(), 3u);
}

TEST(Logger, PluginLinesKeepTheirLevelAndText) {
  std::ostringstream* debugSink = registerStream(LOG_LEVEL_DEBUG);
  std::ostringstream* traceSink = registerStream(LOG_LEVEL_TRACE);
  const char* line = "[RMCPP  transport]: RAKP 2 received\n";
  EXPECT_EQ(pluginLogCallback(LOG_LEVEL_DEBUG, line), 0);
  EXPECT_EQ(debugSink->str(), line);
  EXPECT_EQ(traceSink->str(), "");
  EXPECT_EQ(pluginLogCallback(LOG_LEVEL_ERROR, nullptr), 1);  // nothing to write
  debugSink->str("");
}

// A sink that logs from inside the dispatch re-enters the lock on the same thread.
TEST(Logger, LockIsReentrantAndSerialisesThreads) {
  TestScope scope;
  std::vector<std::string> messages;
  struct NestingSink : RecordingSink {
    using RecordingSink::RecordingSink;
    void write(int level, const char* text) override {
      RecordingSink::write(level, text);
      if (*alive && std::string(text) == "outer") Logger(LOG_LEVEL_ERROR) << "inner";
    }
  };
  TransportPlugin::addSink(new NestingSink(scope.alive, &messages));
  Logger(LOG_LEVEL_ERROR) << "outer";
  EXPECT_EQ(messages, (std::vector<std::string>{"0:outer", "0:inner"}));

  messages.clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) Logger(LOG_LEVEL_SUMMARY) << "line";
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(messages.size(), 800u);  // a vector written by unserialised threads would lose entries
}
