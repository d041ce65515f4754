#include <gtest/gtest.h>

#include <string>

#include "platform/ProcessMutex.hpp"

namespace {

TEST(ProcessMutexTest, OneLockPerName) {
  std::mutex& first = platform::ProcessMutex("TrevaskoTestLock");
  EXPECT_EQ(&platform::ProcessMutex(std::string("TrevaskoTest") + "Lock"), &first);
  EXPECT_NE(&platform::ProcessMutex("TrevaskoTestLock2"), &first);
  EXPECT_NE(&platform::ProcessMutex(""), &first);
  // Created unheld; holding one leaves the others free.
  std::lock_guard<std::mutex> hold(first);
  std::mutex& other = platform::ProcessMutex("TrevaskoTestLock2");
  ASSERT_TRUE(other.try_lock());
  other.unlock();
}

}  // namespace
