// SPDX-License-Identifier: Apache-2.0
#include "DonorFields.h"
#include "SandboxTestSupport.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace donivera::cli {
namespace {

using sandbox::testing::TempDir;

// The file and the flags overlap only in donor_name, so one run shows that a flag replaces the
// file's value, that the file fills what no flag gives, and that a flag adds what the file lacks.
TEST(DonorFields, FlagsWinOverTheFile) {
  TempDir dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before donor() reads it.
  std::ofstream(dir.file("donor.json"))
      << R"({"donation_id": "don_1", "donor_name": "Ana", "donor_postalCode": "28001"})";
  CLI::App app;
  DonorFields fields;
  fields.addOptions(app);
  // --name stands before --from on this command line, so "Eva" winning over "Ana" cannot come from
  // the file merely being named first.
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
  // The rows cover text that is not JSON at all (empty, or cut off), JSON of the wrong kind, a
  // misspelled member and a number where a text is due.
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
      // Reached only when nothing was thrown. ADD_FAILURE records it and lets the remaining rows
      // run.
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
  // The value stands before its flag because CLI11 takes the vector last first. Parsing must
  // succeed here: the error is expected from donor().
  app.parse(std::vector<std::string>{"/nonexistent/donor.json", "--from"});
  EXPECT_THROW(
      {
        try {
          fields.donor();
        } catch (const UsageError& e) {
          EXPECT_NE(std::string(e.what()).find("/nonexistent/donor.json"), std::string::npos);
          // The inner catch checks the message, and throwing again lets EXPECT_THROW check the
          // type.
          throw;
        }
      },
      UsageError);
}

// Files that are no donor record are refused before they are read: /dev/zero would fill memory
// and a FIFO with no writer would hold the run forever.
TEST(DonorFields, OnlySmallRegularFilesAreRead) {
  TempDir dir;
  std::string fifo = dir.file("donor.fifo");
  // Nothing in the test opens the FIFO for writing, so a plain blocking open for reading would
  // never return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // The letters alone fill 64 KiB, and the JSON around them adds 18 bytes, which makes 65554,
    // over the limit. The block closes the stream, so the whole file is on disk before it is read.
    std::ofstream big(dir.file("big.json"));
    big << R"({"donor_name": ")" << std::string(64 * 1024, 'a') << R"("})";
  }
  // The 16 bytes before the letters and the 2 after them make 18, so this file is 65536 bytes: the
  // largest size that is still accepted.
  std::ofstream(dir.file("edge.json"))
      << R"({"donor_name": ")" << std::string(64 * 1024 - 18, 'a') << R"("})";
  struct Case {
    std::string file;
    const char* reason; // nullptr: accepted
  };
  for (const auto& c : std::vector<Case>{{fifo, "is not a regular file"},
                                         {"/dev/zero", "is not a regular file"},
                                         {dir.path(), "is a folder"},
                                         {dir.file("big.json"), "is larger than 64 KiB"},
                                         {dir.file("edge.json"), nullptr}}) {
    CLI::App app;
    DonorFields fields;
    fields.addOptions(app);
    app.parse(std::vector<std::string>{c.file, "--from"});
    try {
      DonorInfo donor = fields.donor();
      EXPECT_EQ(c.reason, nullptr) << c.file << " accepted";
      EXPECT_EQ(donor.donor_name.size(), 64u * 1024 - 18);
    } catch (const UsageError& e) {
      // ASSERT rather than EXPECT, because the next line appends c.reason to a string, which must
      // not happen with a null pointer.
      ASSERT_NE(c.reason, nullptr) << c.file << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file + " " + c.reason), std::string::npos) << e.what();
    }
  }
}

} // namespace
} // namespace donivera::cli
