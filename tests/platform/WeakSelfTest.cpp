#include "platform/WeakSelf.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Node {
  int value = 7;
  platform::WeakSelf<Node> self{this};
};

TEST(WeakSelfTest, ALinkReachesItsObjectAndReadsNullOnceItIsGone) {
  EXPECT_FALSE(platform::WeakLink<Node>().Linked());
  EXPECT_EQ(platform::WeakLink<Node>().Get(), nullptr);

  auto node = std::make_unique<Node>();
  const platform::WeakLink<Node> link = node->self.Link();
  const std::vector<platform::WeakLink<Node>> copies(3, link);
  EXPECT_TRUE(link.Linked());
  ASSERT_EQ(link.Get(), node.get());
  EXPECT_EQ(link.Get()->value, 7);

  node.reset();
  EXPECT_TRUE(link.Linked());
  EXPECT_EQ(link.Get(), nullptr);
  for (const auto& copy : copies) EXPECT_EQ(copy.Get(), nullptr);
  // A link made from a new object at the same address is a new link: the old one stays null.
  auto next = std::make_unique<Node>();
  EXPECT_EQ(link.Get(), nullptr);
  EXPECT_EQ(next->self.Link().Get(), next.get());
}

}  // namespace
