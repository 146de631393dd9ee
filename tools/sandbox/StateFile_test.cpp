#include "SandboxTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace donivera::sandbox::testing {
namespace {

Json counters(TestSandbox& sb) {
  return parse(sb.get("/v3/ngos/ngo-saludcerca/campaigns/cmp-clinica-movil"))["counters"][0];
}

TEST(StateFileTest, DonationsAndCountersSurviveARestart) {
  TempDir dir;
  Options opts;
  opts.stateFile = dir.file("state.db");
  Json seeded, afterTwo;
  std::string kept, cancelled;
  {
    TestSandbox first(opts);
    seeded = counters(first);
    kept = parse(first.post("/v3/donations",
                            donationBody("cmp-clinica-movil", "EUR", "order-1", 1200)))["id"];
    cancelled = parse(first.post("/v3/donations",
                                 donationBody("cmp-clinica-movil", "EUR", "order-2", 300)))["id"];
    ASSERT_EQ(first.del("/v3/donations/" + cancelled)->status, 200);
    afterTwo = counters(first);
    EXPECT_EQ(afterTwo["donors"], seeded["donors"].get<int>() + 1);
  }
  {
    TestSandbox second(opts);
    EXPECT_EQ(counters(second), afterTwo);
    auto res = second.del("/v3/donations/" + cancelled);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409) << "it stays cancelled";
    res = second.post(
        "/v3/certificates",
        R"({"donation_id": ")" + kept +
            R"(", "donor_name": "Ana", "donor_lastname": "Ruiz", "donor_email": "ana@example.com", "donor_documentNumber": "X1"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201) << res->body;
    res = second.del("/v3/donations/" + kept);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(parse(res)["order_code"], "order-1");
  }
  {
    TestSandbox third(opts);
    EXPECT_EQ(counters(third), seeded);
  }
  // Without the file a sandbox starts from the seed again and knows none of those ids.
  TestSandbox fresh;
  EXPECT_EQ(fresh.del("/v3/donations/" + kept)->status, 404);
}

TEST(StateFileTest, AnUnusableFileStopsTheStart) {
  TempDir dir;
  Options opts;
  opts.stateFile = dir.file("no/such/dir/state.db");
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
  std::ofstream(dir.file("junk.db")) << std::string(4096, 'j');
  opts.stateFile = dir.file("junk.db");
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
}

} // namespace
} // namespace donivera::sandbox::testing
