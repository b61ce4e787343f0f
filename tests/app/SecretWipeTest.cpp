// Secrets are overwritten before their memory goes back: this program replaces operator delete
// so that every block freed while a secret is watched is searched for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "RmcppOptions.h"
#include "UserConfig.h"

namespace {

const char* watchedSecret = nullptr;
bool secretFreed = false;

void inspectFreedBlock(void* block) {
  if (watchedSecret == nullptr || block == nullptr) return;
  if (memmem(block, malloc_usable_size(block), watchedSecret, std::strlen(watchedSecret)) != nullptr) secretFreed = true;
}

// Watches one secret for the lifetime of the object; the secret itself lives in static storage.
struct SecretWatch {
  explicit SecretWatch(const char* secret) {
    secretFreed = false;
    watchedSecret = secret;
  }
  ~SecretWatch() { watchedSecret = nullptr; }
};

UserConfig* storeWithUser() {
  UserConfig* config = new UserConfig();
  config->sections["RMCPP"] = new ConfigSection();
  config->sections["RMCPP"]->entries.push_back(new ConfigEntry{"username", "admin"});
  config->sections["RMCPP"]->entries.push_back(new ConfigEntry{"ciphersuite", "3"});
  return config;
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept {
  inspectFreedBlock(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  inspectFreedBlock(block);
  std::free(block);
}

// The watch itself: a string freed without wiping is seen.
TEST(SecretWipe, UnwipedStringIsSeen) {
  static const char secret[] = "plain-secret-longer-than-a-short-string";
  SecretWatch watch(secret);
  delete new std::string(secret);
  EXPECT_TRUE(secretFreed);
}

TEST(SecretWipe, StoreWipesPasswordsWhenDestroyed) {
  // Short values live inside the entry, long ones in a block of their own.
  static const char* const secrets[] = {"pw-short", "a-password-of-twenty"};
  for (const char* secret : secrets) {
    SCOPED_TRACE(secret);
    SecretWatch watch(secret);
    UserConfig* config = storeWithUser();
    storePassword(config, secret);
    ASSERT_STREQ(getConfigValue("RMCPP", config, "password"), secret);
    delete config;
    EXPECT_FALSE(secretFreed);
  }
}

TEST(SecretWipe, TypedPasswordLeavesNoFreedCopy) {
  static const char keys[] = "typed-Secret-19char\n";
  static const char secret[] = "typed-Secret-19char";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], keys, sizeof(keys) - 1), static_cast<ssize_t>(sizeof(keys) - 1));
  close(fds[1]);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);

  SecretWatch watch(secret);
  UserConfig* config = storeWithUser();
  testing::internal::CaptureStdout();
  promptForPassword(config);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find(secret), std::string::npos);
  ASSERT_STREQ(getConfigValue("RMCPP", config, "password"), secret);
  delete config;
  EXPECT_FALSE(secretFreed);
}
