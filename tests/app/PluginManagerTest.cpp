// The plug-in manager against the small test plug-ins built beside this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "E2e.h"
#include "Logger.h"
#include "PluginManager.h"

namespace {

// Each test gets a journal file of its own, named to the test plug-ins by the environment.
class PluginManagerTest : public testing::Test {
 protected:
  // Set before any plug-in loads, so the test plug-ins append each entry-point call to this test's
  // own journal; TearDown removes the variable so it does not reach tests outside the fixture.
  void SetUp() override { setenv("VELTRANE_PLUGIN_JOURNAL", journalPath.c_str(), 1); }
  void TearDown() override { unsetenv("VELTRANE_PLUGIN_JOURNAL"); }
  std::string journal() const { return e2e::readFile(journalPath); }

  e2e::TempDir dir;
  // Declared after dir because members are built in declaration order, and this initialiser calls
  // dir.file.
  std::string journalPath = dir.file("journal");
};

// Returns the runtime_error message from loadPlugins, or an empty string when the whole table
// loads; the manager dies on return, so whatever it loaded is released before the caller reads the
// journal.
std::string failureOf(const PluginTable& table) {
  PluginManager manager;
  try {
    manager.loadPlugins(table);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace

TEST_F(PluginManagerTest, LoadFailuresNameThePluginAndTheCause) {
  struct Case {
    const char* name;
    std::string failure;
  } cases[] = {
      {"no_such_plugin", "no_such_plugin Failed to load plug-in dll no_such_plugin: LoadLibrary() Error 2"},
      // Dcmi_Configure and Dcmi_SendCmd are both missing: the first in resolution order is named.
      {"missing_exports_plugin", "missing_exports_plugin Failed to get the address of Dcmi_Configure"},
  };
  // One-row tables with id 0: in the first case the plug-in file is absent, in the second it lacks
  // exports.
  for (const Case& c : cases) EXPECT_EQ(failureOf({{0, c.name}}), c.failure) << c.name;
  EXPECT_EQ(journal(), "") << "a plug-in that failed to resolve is neither initialised nor shut down";
}

TEST_F(PluginManagerTest, PluginsLoadedBeforeAFailureAreReleasedWithTheManager) {
  {
    PluginManager manager;
    // The first row is loaded and initialised before the second throws; it stays reachable under
    // id 0, while id 1 never enters the table, so getPlugin throws for it.
    EXPECT_THROW(manager.loadPlugins({{0, "journal_plugin"}, {1, "missing_exports_plugin"}}), std::runtime_error);
    EXPECT_NE(manager.getPlugin(0), nullptr);
    EXPECT_THROW(manager.getPlugin(1), std::runtime_error);
  }
  EXPECT_EQ(journal(), "journal_plugin.so Dcmi_Initialize\njournal_plugin.so Dcmi_Shutdown\n");
}

TEST_F(PluginManagerTest, FailingInitializeDoesNotStopLoading) {
  PluginManager manager;
  // A failing Dcmi_Initialize does not stop the load; the journal has no shutdown lines yet
  // because the manager is still alive here.
  manager.loadPlugins({{0, "failing_initialize_plugin"}, {1, "journal_plugin"}});
  EXPECT_NE(manager.getPlugin(0), nullptr);
  EXPECT_NE(manager.getPlugin(1), nullptr);
  EXPECT_EQ(journal(), "failing_initialize_plugin.so Dcmi_Initialize\njournal_plugin.so Dcmi_Initialize\n");
}

TEST_F(PluginManagerTest, SecondLoadThrowsAndChangesNothing) {
  PluginManager manager;
  manager.loadPlugins({{0, "journal_plugin"}});
  const PluginFunctions* first = manager.getPlugin(0);
  try {
    manager.loadPlugins({{1, "failing_initialize_plugin"}});
    FAIL() << "no exception";
  } catch (const std::logic_error& failure) {
    EXPECT_STREQ(failure.what(), "Already loaded");
  }
  EXPECT_EQ(manager.getPlugin(0), first);
  try {
    manager.getPlugin(1);
    FAIL() << "no exception";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "Plugin not found");
  }
  EXPECT_EQ(journal(), "journal_plugin.so Dcmi_Initialize\n");
}

TEST_F(PluginManagerTest, TeardownShutsDownEveryPluginInTableOrder) {
  {
    PluginManager manager;
    // Ids are listed out of order: shutdown follows the table's order, not the ids', and the
    // Connect call lands between the initialise and shutdown lines.
    manager.loadPlugins({{1, "journal_plugin"}, {0, "failing_initialize_plugin"}});
    manager.getPlugin(1)->Dcmi_Connect();
  }
  EXPECT_EQ(journal(),
            "journal_plugin.so Dcmi_Initialize\n"
            "failing_initialize_plugin.so Dcmi_Initialize\n"
            "journal_plugin.so Dcmi_Connect\n"
            "journal_plugin.so Dcmi_Shutdown\n"
            "failing_initialize_plugin.so Dcmi_Shutdown\n");
}

TEST_F(PluginManagerTest, PluginLinesReachTheHostButThePluginsOwnLoggerDoesNot) {
  struct Sink : TransportPlugin::LogSink {
    explicit Sink(std::shared_ptr<std::string> text) : text(text) {}
    void write(int level, const char* line) override {
      // The sink cannot be removed, so it writes only while the test still holds its own
      // reference; received.reset() at the end leaves the count at one and silences it.
      if (text.use_count() > 1) *text += std::to_string(level) + " " + line;
    }
    std::shared_ptr<std::string> text;
  };
  auto received = std::make_shared<std::string>();
  TransportPlugin::addSink(new Sink(received));
  {
    PluginManager manager;
    manager.loadPlugins({{0, "journal_plugin"}});
    EXPECT_EQ(manager.getPlugin(0)->Dcmi_Configure("name", "value"), 0);
  }
  EXPECT_EQ(received->find("own logger"), std::string::npos) << *received;
  EXPECT_NE(received->find("200 [journal]: level 200 configure name\n"), std::string::npos) << *received;
  EXPECT_NE(received->find("0 [journal]: level 0 configure name\n"), std::string::npos) << *received;
  received.reset();
}
