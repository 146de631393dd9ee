// SPDX-License-Identifier: Apache-2.0
#include "DonorFields.h"
#include "SandboxTestSupport.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace donivera::cli {
namespace {

using sandbox::testing::TempDir;

// Checks how DonorFields merges file and flags, which JSON texts it refuses, and how it reports a
// missing file. The first test gives the name twice, "Ana" in the file and "Eva" as a flag, and
// expects "Eva" although --from comes after --name on the command line.
TEST(DonorFields, FlagsWinOverTheFile) {
  TempDir dir;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before donor() reads it.
  std::ofstream(dir.file("donor.json"))
      << R"({"donation_id": "don_1", "donor_name": "Ana", "donor_postalCode": "28001"})";
  CLI::App app;
  DonorFields fields;
  fields.addOptions(app);
  std::vector<std::string> args = {"--name",         "Eva", "--from", dir.file("donor.json"),
                                   "--company-name", "Acme"};
  std::reverse(args.begin(), args.end()); // CLI11 takes them last first
  app.parse(args);

  DonorInfo donor = fields.donor();
  EXPECT_EQ(donor.donation_id, "don_1");
  EXPECT_EQ(donor.donor_name, "Eva");
  EXPECT_EQ(donor.donor_postalCode, "28001");
  EXPECT_EQ(donor.donor_companyName, "Acme");
  EXPECT_EQ(donor.donor_email, "");
}

TEST(DonorFields, FilesItCannotUseAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Empty and truncated texts fail to parse, while [1, 2] parses but is no object; all three must
  // give the same reason.
  for (const auto& c : std::vector<Case>{
           {"", "is not a JSON object"},
           {"[1, 2]", "is not a JSON object"},
           {R"({"donor_name": "Ana",)", "is not a JSON object"},
           {R"({"donor_nmae": "Ana"})", "unknown member \"donor_nmae\""},
           {R"({"donor_floor": 3})", "\"donor_floor\" is not a text"},
       }) {
    DonorInfo donor;
    try {
      DonorFields::applyJson(c.text, donor);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.text << " -> " << e.what();
    }
  }
}

TEST(DonorFields, AMissingFileIsNamed) {
  CLI::App app;
  DonorFields fields;
  fields.addOptions(app);
  // Already in reverse order: the value stands before its option because this overload reads from
  // the back.
  app.parse(std::vector<std::string>{"/nonexistent/donor.json", "--from"});
  EXPECT_THROW(
      {
        try {
          fields.donor();
        } catch (const UsageError& e) {
          EXPECT_NE(std::string(e.what()).find("/nonexistent/donor.json"), std::string::npos);
          // Rethrown so that EXPECT_THROW still sees the exception after its message has been
          // checked.
          throw;
        }
      },
      UsageError);
}

} // namespace
} // namespace donivera::cli
