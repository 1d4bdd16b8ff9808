// rfa as a user runs it: the built program on builder fixtures, its output and exit status.
#include <gtest/gtest.h>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

TEST(RfaInfo, PrintsHeaderFields) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version("V1").HeaderExtra(7).Member("a/b", "xyz").WriteTo(path));
  RunResult result = RunRfa({"info", path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("version: V1\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("header size: 12\n"), std::string::npos);
  EXPECT_NE(result.out.find("index offset: 15\n"), std::string::npos);
  EXPECT_NE(result.out.find("header extra: 7\n"), std::string::npos);
  EXPECT_NE(result.out.find("entries: 1\n"), std::string::npos);
}

}  // namespace
