#include "db/game_check.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckReport, OneLineAFindingThenTheVerdict) {
  const std::vector<Finding> fine = {{FindingLevel::Fine, "twdata.dat: player count 11"},
                                     {FindingLevel::Note, "twsmf.dat: missing"}};
  EXPECT_EQ(CheckReport(fine, "oskiver F:-4 I:MSGS.DAT"),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "a run here would post: oskiver F:-4 I:MSGS.DAT\n");
  EXPECT_EQ(CheckReport(fine, ""),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "a run here would post, with I: naming one of the databases above\n");
  std::vector<Finding> broken = fine;
  broken.push_back({FindingLevel::Problem, "MSGS.DAT: missing"});
  EXPECT_EQ(CheckReport(broken, "oskiver F:-4 I:MSGS.DAT"),
            "ok: twdata.dat: player count 11\n"
            "note: twsmf.dat: missing\n"
            "problem: MSGS.DAT: missing\n"
            "a run here would not post: 1 problem above\n");
  broken.push_back({FindingLevel::Problem, "twsmf.dat: locked"});
  EXPECT_NE(CheckReport(broken, "").find("a run here would not post: 2 problems above\n"),
            std::string::npos);
}

}  // namespace
