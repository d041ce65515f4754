/*
 * Checks that ProcessId agrees with getpid, that the first thread's ThreadId equals it, and that a
 * second thread gets a different, nonzero id.
 */
#include "platform/os/Process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(OsProcessTest, IdsOfTheProcessAndItsThreads) {
  EXPECT_EQ(platform::os::ProcessId(), static_cast<int>(::getpid()));
  EXPECT_EQ(platform::os::ThreadId(), platform::os::ProcessId()) << "the test runs on the first thread";
  int other = 0;
  std::thread([&] { other = platform::os::ThreadId(); }).join();
  EXPECT_NE(other, 0);
  EXPECT_NE(other, platform::os::ProcessId());
}

}  // namespace
