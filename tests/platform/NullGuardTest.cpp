#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"

namespace {

std::string ParamOf(void (*check)()) {
  try {
    check();
    return "ok";
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] " + e.ParamName() + " is null. (Parameter '" + e.ParamName() + "')");
    return e.ParamName();
  }
}

// A value given up by the caller comes back moved, so a move-only member can be checked and kept.
TEST(NullGuardTest, AGivenUpValueIsMovedOutNotCopied) {
  std::optional<std::unique_ptr<int>> boxed(std::make_unique<int>(7));
  const std::unique_ptr<int> kept = platform::ThrowIfNull(std::move(boxed), "Boxed");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, 7);

  auto shared = std::make_shared<int>(8);
  const std::shared_ptr<const int> taken = platform::ThrowIfNull(std::move(shared), "Shared");
  EXPECT_EQ(*taken, 8);
  EXPECT_EQ(shared, nullptr);
  EXPECT_EQ(taken.use_count(), 1);
}

TEST(NullGuardTest, AnAbsentValueIsReportedByNameWhetherGivenUpOrNot) {
  EXPECT_EQ(ParamOf([] { (void)platform::ThrowIfNull(std::optional<std::string>{}, "Moved"); }), "Moved");
  EXPECT_EQ(ParamOf([] { (void)platform::ThrowIfNull(std::shared_ptr<int>{}, "MovedPointer"); }), "MovedPointer");
  EXPECT_EQ(ParamOf([] {
              const std::optional<std::string> absent;
              (void)platform::ThrowIfNull(absent, "Kept");
            }),
            "Kept");
  EXPECT_EQ(ParamOf([] {
              const std::shared_ptr<int> absent;
              (void)platform::ThrowIfNull(absent, "KeptPointer");
            }),
            "KeptPointer");
  // An empty value is present: only absence fails.
  EXPECT_EQ(ParamOf([] { (void)platform::ThrowIfNull(std::optional<std::string>(""), "Empty"); }), "ok");
}

}  // namespace
