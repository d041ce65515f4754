#include <gtest/gtest.h>

#include "platform/Exception.hpp"

namespace {

TEST(ExceptionTest, NullGuardMessageCarriesTheParameterPart) {
  platform::ArgumentNullException e("ContractVersion");
  EXPECT_EQ(e.Message(), "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')");
  EXPECT_STREQ(e.what(), "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')");
}

TEST(ExceptionTest, DataEntriesKeepOrderAndReplaceByKey) {
  platform::Exception e("x");
  e.Data().Set("HttpStatusCode", 401);
  e.Data().Set("HttpResponse", "body");
  e.Data().Set("HttpStatusCode", 403);
  ASSERT_EQ(e.Data().Entries().size(), 2u);
  EXPECT_EQ(e.Data().Entries()[0].first, "HttpStatusCode");
  EXPECT_EQ(*e.Data().Find("HttpStatusCode")->As<std::int64_t>(), 403);
}

}  // namespace
