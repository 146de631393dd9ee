// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/RequestType.h"
#include "donivera/api/UrlManager.h"
#include "donivera/core/Settings.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace donivera {
namespace {

// Checks the exact text of the addresses UrlManager builds, and the names and hash values of
// RequestType. The fixture sets a sandbox and a production host and starts in sandbox mode; these
// settings are shared by the process, so TearDown puts them back. The single UrlManager is never
// rebuilt after a change, which shows that host and mode are read on each call. Tests that ask for
// a campaign list install a console sink first, because that call also writes a line.
class UrlManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Settings::setSandboxApiHost("sandbox.test:8443");
    Settings::setApiHost("api.test");
    DoniveraSDK::sharedInstance().setProductionMode(false);
  }
  void TearDown() override {
    DoniveraSDK::sharedInstance().setProductionMode(false);
    Settings::reset();
  }

  UrlManager urls;
};

constexpr const char* kBase = "https://sandbox.test:8443/v3/";

struct PagingCase {
  std::ptrdiff_t offset;
  std::ptrdiff_t limit;
  const char* query; // after "ngos"
};

TEST_F(UrlManagerTest, PagingItems) {
  // Each query is the text expected right after "ngos". The last case takes the two ends of the
  // 64-bit range, so a narrower type on the way would change the digits.
  const std::vector<PagingCase> cases = {
      {-1, -1, "?"},                 // empty query keeps its question mark
      {0, 20, "?offset=0&limit=20"}, // 0 is a value, not "not given"
      {-1, 20, "?limit=20"},
      {5, -1, "?offset=5"},
      {-2, -1, "?offset=-2"}, // only -1 means absent
      {PTRDIFF_MAX, PTRDIFF_MIN, "?offset=9223372036854775807&limit=-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls.getNGOsUrl(c.offset, c.limit).absoluteString(),
              std::string(kBase) + "ngos" + c.query)
        << c.offset << "," << c.limit;
  }
  // The default arguments must behave like passing -1 twice.
  EXPECT_EQ(urls.getNGOsUrl().absoluteString(), std::string(kBase) + "ngos?");
}

TEST_F(UrlManagerTest, CampaignListAddressIsWrittenToTheConsole) {
  testing::ConsoleCapture console;
  auto url = urls.getCampaignsUrl("ngo1", -1, 10);
  EXPECT_EQ(url.absoluteString(), std::string(kBase) + "ngos/ngo1/campaigns?limit=10");
  EXPECT_EQ(console.lines(), std::vector<std::string>{url.absoluteString()});
}

TEST_F(UrlManagerTest, AddressesWithoutQuery) {
  EXPECT_EQ(urls.campaignDetailsUrl("ngo1", "camp7").absoluteString(),
            std::string(kBase) + "ngos/ngo1/campaigns/camp7");
  EXPECT_EQ(urls.addDonationUrl().absoluteString(), std::string(kBase) + "donations");
  EXPECT_EQ(urls.cancelDonationUrl("don9").absoluteString(), std::string(kBase) + "donations/don9");
  EXPECT_EQ(urls.requestCertificateUrl().absoluteString(), std::string(kBase) + "certificates");
  EXPECT_EQ(urls.getBasicURLComponents().url().absoluteString(), kBase);
}

// Each identifier stays exactly one path segment, whatever it holds.
TEST_F(UrlManagerTest, IdentifiersAreEscapedAsOneSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a b", "a%20b"},
      {"x/../../ngos", "x%2F..%2F..%2Fngos"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a?b#c%d", "a%3Fb%23c%25d"},
      {"ä", "%C3%A4"},
      {"keep-._~!$&'()*+,;=:@", "keep-._~!$&'()*+,;=:@"},
      {"", ""},
  };
  for (const auto& [id, escaped] : cases) {
    EXPECT_EQ(urls.cancelDonationUrl(id).absoluteString(),
              std::string(kBase) + "donations/" + escaped);
    EXPECT_EQ(urls.campaignDetailsUrl(id, id).absoluteString(),
              std::string(kBase) + "ngos/" + escaped + "/campaigns/" + escaped);
  }
  EXPECT_EQ(urls.getNGOsUrl().absoluteString().find("//v3"), std::string::npos);
  testing::ConsoleCapture console; // the campaign list address is written there
  EXPECT_EQ(urls.getCampaignsUrl("", 1, 2).absoluteString(),
            std::string(kBase) + "ngos//campaigns?offset=1&limit=2");
}

TEST_F(UrlManagerTest, HostFollowsTheEnvironmentLive) {
  // This address is finished text, so the later switch to production must not alter it.
  auto before = urls.addDonationUrl();
  DoniveraSDK::sharedInstance().setProductionMode(true);
  auto after = urls.addDonationUrl();
  EXPECT_EQ(before.absoluteString(), "https://sandbox.test:8443/v3/donations");
  EXPECT_EQ(after.absoluteString(), "https://api.test/v3/donations");
  // A new host in the same mode must also take effect at once, without a new UrlManager.
  Settings::setApiHost("api2.test");
  EXPECT_EQ(urls.getNGOsUrl(1, 2).absoluteString(), "https://api2.test/v3/ngos?offset=1&limit=2");
}

TEST(RequestType, NamesAndHashes) {
  const std::vector<std::pair<RequestType, std::string>> all = {
      {RequestType::GET_NGOS, "GET_NGOS"},
      {RequestType::GET_CAMPAIGNS, "GET_CAMPAIGNS"},
      {RequestType::CAMPAIGN_DETAILS, "CAMPAIGN_DETAILS"},
      {RequestType::ADD_DONATION, "ADD_DONATION"},
      {RequestType::CANCEL_DONATION, "CANCEL_DONATION"},
      {RequestType::REQUEST_CERTIFICATE, "REQUEST_CERTIFICATE"},
  };
  // The hash is expected to equal the position in the list, from 0 for GET_NGOS to 5 for
  // REQUEST_CERTIFICATE, so the order of the entries matters.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(toString(all[i].first), all[i].second);
    EXPECT_EQ(std::hash<RequestType>{}(all[i].first), i);
  }
}

} // namespace
} // namespace donivera
