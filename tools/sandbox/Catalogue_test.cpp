// SPDX-License-Identifier: Apache-2.0
#include "Catalogue.h"
#include "SandboxTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace donivera::sandbox::testing {
namespace {

// Checks catalogue loading from both ends: a running sandbox started on a small data file, and
// fromJson called directly with broken documents. The first test follows the file's values through
// the HTTP answers, a donation and the widget page. The second expects an exception for each
// inconsistency and none for a sound document.
TEST(CatalogueFiles, AnotherDataFileReplacesTheSeed) {
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // sandbox opens it.
  std::ofstream(dir.file("small.json")) << R"({
    "widgets": {"w-1": "c-2"},
    "ngos": [{"id": "n-1", "name": "Uno", "url": "https://uno.example.org", "description": "d",
              "media": {}, "logos": {"type": "image/png", "location": "{base}/media/n.svg", "versions": {}}}],
    "campaigns": [
      {"id": "c-1", "ngo_id": "n-1", "currency": "EUR", "status": "active",
       "collection_objectives": [{"total": 100, "distribution": []}], "counters": [{"donors": 2, "donated": 40}]},
      {"id": "c-2", "ngo_id": "n-1", "currency": "USD", "status": "active"}]})";
  Options opts;
  opts.dataFile = dir.file("small.json");
  opts.widgetIds = {"w-1"};
  TestSandbox sb(opts);
  Json ngos = parse(sb.get("/v3/ngos"));
  ASSERT_EQ(ngos.size(), 1u);
  EXPECT_EQ(ngos[0]["logos"]["location"],
            "https://localhost:" + std::to_string(sb.port()) + "/media/n.svg");
  EXPECT_EQ(parse(sb.get("/v3/ngos/n-1/campaigns"))["total"], 2);
  Json d = parse(sb.post("/v3/donations", donationBody("c-1", "EUR", "o", 10)));
  EXPECT_EQ(d["campaign_counters"][0]["target"], 100);
  // The seeded 40 plus the donation of 10.
  EXPECT_EQ(d["campaign_counters"][0]["total_donated"], 50.0);
  // c-1 is the first active campaign, so the fallback would pick it; seeing c-2 proves that the
  // map was used.
  auto page = sb.client()->Get("/widget/sdk/initial.html?wid=w-1&lang=ENG&cur=USD&car=5");
  EXPECT_NE(page->body.find("to c-2"), std::string::npos) << "the widgets map picks the campaign";
}

TEST(CatalogueFiles, InconsistentCataloguesAreRefused) {
  const std::string ngo = R"({"id": "n-1"})";
  const std::string campaign =
      R"({"id": "c", "ngo_id": "n-1", "currency": "EUR", "status": "active"})";
  for (
      const std::string& doc : std::vector<std::string>{
          R"({"ngos": []})", R"({"ngos": [{"name": "x"}], "campaigns": []})",
          R"({"ngos": [)" + ngo + "," + ngo + R"(], "campaigns": []})",
          R"({"ngos": [)" + ngo +
              R"(], "campaigns": [{"id": "c", "ngo_id": "n-2", "currency": "EUR", "status": "active"}]})",
          R"({"ngos": [)" + ngo +
              R"(], "campaigns": [{"id": "c", "ngo_id": "n-1", "status": "active"}]})",
          R"({"ngos": [)" + ngo + R"(], "campaigns": [)" + campaign + "," + campaign + "]}",
          R"({"widgets": {"w": "nope"}, "ngos": [)" + ngo + R"(], "campaigns": []})"}) {
    // The JSON library's parse errors do not derive from std::runtime_error, so a malformed test
    // document fails here and cannot pass as a refusal.
    EXPECT_THROW(Catalogue::fromJson(Json::parse(doc)), std::runtime_error) << doc;
  }
  // The same NGO and campaign fragments load when combined correctly, so the refusals above come
  // from the inconsistencies and not from the fragments.
  EXPECT_NO_THROW(Catalogue::fromJson(
      Json::parse(R"({"ngos": [)" + ngo + R"(], "campaigns": [)" + campaign + "]}")));
}

} // namespace
} // namespace donivera::sandbox::testing
