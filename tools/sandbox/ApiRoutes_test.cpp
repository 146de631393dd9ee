// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace donivera::sandbox::testing {
namespace {

// Runs the REST API over HTTP against a TestSandbox and checks the answers a client depends on:
// JSON shapes, paging, refusals, keys, and the effect of donations on the counters. Tests on the
// ApiTest fixture get a sandbox with default options and share its reading helpers, while those on
// keys and owners build one with their own options. The expectations lean on the seeded catalogue,
// so its campaign ids, statuses and sizes are part of what is tested. Tests that change something
// read the counters first and compare them afterwards.
const std::set<std::string> kStatuses{"active", "ready", "suspended", "cancelled", "funded"};
const std::set<std::string> kCategories{
    "water_and_energy",         "human_rights", "education",           "emergency",
    "hunger_and_food_security", "environment",  "habitat_and_poverty", "health"};

class ApiTest : public ::testing::Test {
protected:
  // gtest builds the fixture anew for each test, so each one has its own sandbox object.
  TestSandbox sb;

  Json campaign(const std::string& ngo, const std::string& id) {
    return parse(sb.get("/v3/ngos/" + ngo + "/campaigns/" + id));
  }

  // Every campaign of every NGO, from the list answers.
  std::vector<Json> allCampaigns() {
    // 100 is the largest limit the API accepts, so an NGO list or a campaign list longer than that
    // would be cut short here without notice.
    std::vector<Json> out;
    for (const auto& ngo : parse(sb.get("/v3/ngos?limit=100"))) {
      Json list =
          parse(sb.get("/v3/ngos/" + ngo["id"].get<std::string>() + "/campaigns?limit=100"));
      for (auto& c : list["items"]) {
        out.push_back(c);
      }
    }
    return out;
  }

  // An object whose members are all objects: the shape of "media" and of "versions".
  static void expectLogoObject(const Json& logo) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. ASSERT also needs a
    // function that returns void, so the helper cannot hand back a result.
    ASSERT_TRUE(logo.is_object());
    EXPECT_TRUE(logo["type"].is_string());
    EXPECT_TRUE(logo["location"].is_string());
    ASSERT_TRUE(logo["versions"].is_object());
    for (const auto& [name, version] : logo["versions"].items()) {
      EXPECT_TRUE(version["location"].is_string()) << name;
    }
  }
};

TEST_F(ApiTest, NgoListHasTheShapesTheClientReadsAndPages) {
  auto res = sb.get("/v3/ngos?limit=100");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(res->has_header("X-Request-Id"));
  Json all = parse(res);
  ASSERT_TRUE(all.is_array());
  ASSERT_GE(all.size(), 5u);
  for (const auto& ngo : all) {
    for (const char* key : {"id", "name", "url", "description"}) {
      EXPECT_TRUE(ngo[key].is_string()) << key;
    }
    ASSERT_TRUE(ngo["media"].is_object());
    // Each NGO needs at least one medium with an image type; the others may be of another kind.
    bool image = false;
    for (const auto& [id, item] : ngo["media"].items()) {
      expectLogoObject(item);
      image |= item["type"].get<std::string>().find("image/") != std::string::npos;
    }
    EXPECT_TRUE(image) << ngo["id"];
    expectLogoObject(ngo["logos"]);
  }

  // `first` is where the page should start within the full list, and `count` is how many entries
  // it should hold.
  struct Case {
    std::string query;
    std::size_t first;
    std::size_t count;
  };
  const std::size_t n = all.size();
  // The cases without a limit rely on the default of 20: they hold only while the seed has few
  // enough NGOs to fit on one page. For offset=999 the count is 0, so `first` is never used as an
  // index.
  for (const Case& c :
       std::vector<Case>{{"offset=0&limit=2", 0, 2},
                         {"limit=3", 0, 3},
                         {"offset=2", 2, n - 2},
                         {"offset=1&limit=1", 1, 1},
                         {"offset=" + std::to_string(n - 1) + "&limit=10", n - 1, 1},
                         {"offset=999", n, 0},
                         {"", 0, n}}) {
    Json page = parse(sb.get("/v3/ngos?" + c.query));
    ASSERT_TRUE(page.is_array()) << c.query;
    ASSERT_EQ(page.size(), c.count) << c.query;
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(page[i]["id"], all[c.first + i]["id"]) << c.query;
    }
  }
}

// Covers both ends of the range for limit, with 0 and 101 just outside 1 to 100, and text that is
// no number, is negative, has a tail or is empty. "offset=" is present but empty, which differs
// from leaving it out.
TEST_F(ApiTest, BadPagingValuesAreRefusedWithTheFieldNamed) {
  for (const auto& [query, field] :
       std::vector<std::pair<std::string, std::string>>{{"limit=0", "limit"},
                                                        {"limit=101", "limit"},
                                                        {"limit=abc", "limit"},
                                                        {"offset=-2", "offset"},
                                                        {"offset=1x", "offset"},
                                                        {"offset=", "offset"}}) {
    // Both lists are asked because each has its own refusal branch. The NGO in the second path
    // must exist, or the answer would be 404 before the paging is looked at.
    for (const std::string path : {"/v3/ngos?", "/v3/ngos/ngo-aguaviva/campaigns?"}) {
      auto res = sb.get(path + query);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 400) << path << query;
      EXPECT_TRUE(parse(res)["fields"].contains(field)) << path << query << res->body;
    }
  }
}

TEST_F(ApiTest, CampaignListsCarryTheTotalAndPage) {
  std::size_t sum = 0;
  for (const auto& ngo : parse(sb.get("/v3/ngos?limit=100"))) {
    std::string base = "/v3/ngos/" + ngo["id"].get<std::string>() + "/campaigns";
    Json full = parse(sb.get(base + "?limit=100"));
    ASSERT_TRUE(full["items"].is_array());
    // Holds only while an NGO has at most 100 campaigns, since `total` counts them all and `items`
    // stops at the limit.
    ASSERT_EQ(full["total"], full["items"].size());
    sum += full["items"].size();
    for (const auto& c : full["items"]) {
      EXPECT_EQ(c["ngo_id"], ngo["id"]);
    }
    // Needs at least two campaigns under each NGO in the seed; with only one, this page would be
    // empty.
    Json second = parse(sb.get(base + "?offset=1&limit=1"));
    EXPECT_EQ(second["total"], full["total"]) << "the total counts all, not the page";
    ASSERT_EQ(second["items"].size(), 1u);
    EXPECT_EQ(second["items"][0]["id"], full["items"][1]["id"]);
  }
  EXPECT_GE(sum, 20u);

  // The first two paths fail on the NGO, once unknown and once an empty segment. The last two
  // reach the details handler, which has a single 404 for a campaign that is missing or belongs to
  // another NGO.
  for (const std::string path : {"/v3/ngos/ngo-none/campaigns", "/v3/ngos//campaigns",
                                 "/v3/ngos/ngo-aguaviva/campaigns/cmp-comedor-escolar",
                                 "/v3/ngos/ngo-aguaviva/campaigns/cmp-none"}) {
    auto res = sb.get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(parse(res)["type"], "not_found") << path;
  }
}

TEST_F(ApiTest, CampaignsCarryEveryKeyInTheShapesTheClientReads) {
  std::set<std::string> statuses;
  for (const auto& listed : allCampaigns()) {
    Json c = campaign(listed["ngo_id"], listed["id"]);
    // Adds the campaign id to the failures in this pass of the loop, including those raised inside
    // expectLogoObject.
    SCOPED_TRACE(c["id"].dump());
    // The whole documents are compared, counters included, which works because nothing donates
    // between the two requests.
    EXPECT_EQ(c, listed) << "details and list agree";
    for (const char* key : {"id", "alias", "ngo_id", "currency", "status"}) {
      EXPECT_TRUE(c[key].is_string()) << key;
    }
    EXPECT_TRUE(c["location"]["country_code"].is_string());
    EXPECT_TRUE(c["location"]["city_name"].is_string());
    EXPECT_TRUE(c["starting_date"].is_number_integer());
    EXPECT_TRUE(c["ending_date"].is_number_integer());
    EXPECT_EQ(kStatuses.count(c["status"]), 1u);
    // Gathers the statuses seen, so that the last check can tell whether the seed lacks one. The
    // check above only proves that no status is foreign to the set.
    statuses.insert(c["status"].get<std::string>());
    ASSERT_TRUE(c["categories"].is_array());
    for (const auto& cat : c["categories"]) {
      EXPECT_EQ(kCategories.count(cat), 1u) << cat;
    }
    ASSERT_TRUE(c["languages"].is_array());
    EXPECT_FALSE(c["languages"].empty());

    // The client reads these by collection reading: arrays whose elements are objects.
    ASSERT_TRUE(c["texts"].is_array());
    for (const auto& t : c["texts"]) {
      for (const char* key : {"name", "name_short", "resume", "resume_short", "activities",
                              "objectives", "benefits", "call_to_action", "donivera_url"}) {
        EXPECT_TRUE(t[key].is_string()) << key;
      }
    }
    ASSERT_TRUE(c["collection_objectives"].is_array());
    ASSERT_FALSE(c["collection_objectives"].empty());
    for (const auto& o : c["collection_objectives"]) {
      EXPECT_TRUE(o["total"].is_number_integer());
      ASSERT_TRUE(o["distribution"].is_array());
      for (const auto& d : o["distribution"]) {
        for (const char* key : {"others", "transport", "materials", "providers", "team"}) {
          EXPECT_TRUE(d[key].is_number_integer()) << key;
        }
      }
    }
    ASSERT_TRUE(c["beneficiaries"].is_array());
    EXPECT_TRUE(c["beneficiaries"][0]["direct"].is_number_integer());
    EXPECT_TRUE(c["beneficiaries"][0]["indirect"].is_number_integer());
    ASSERT_TRUE(c["counters"].is_array());
    EXPECT_TRUE(c["counters"][0]["donors"].is_number_integer());
    // `donated` may be an integer or a fraction, whereas `donors` must be an integer.
    EXPECT_TRUE(c["counters"][0]["donated"].is_number());
    ASSERT_TRUE(c["media"].is_object());
    for (const auto& [id, item] : c["media"].items()) {
      expectLogoObject(item);
    }
    expectLogoObject(c["logos"]);
  }
  EXPECT_EQ(statuses, kStatuses) << "the seed shows every status";
}

TEST_F(ApiTest, SuccessAnswersNeverReadAsErrorsToTheClient) {
  // The client takes any body containing "error" for an error document, and strips the
  // backslash of every \" before parsing.
  auto check = [](const httplib::Result& res, const std::string& what) {
    ASSERT_TRUE(res) << what;
    // Searches the raw body, so the word counts wherever it stands, even inside a campaign's
    // description. Adding such a text to the seed would fail here.
    EXPECT_EQ(res->body.find("error"), std::string::npos) << what;
    EXPECT_EQ(res->body.find('\\'), std::string::npos) << what;
  };
  check(sb.get("/v3/ngos?limit=100"), "ngos");
  for (const auto& c : allCampaigns()) {
    check(sb.get("/v3/ngos/" + c["ngo_id"].get<std::string>() + "/campaigns?limit=100"),
          c["ngo_id"]);
    check(sb.get("/v3/ngos/" + c["ngo_id"].get<std::string>() + "/campaigns/" +
                 c["id"].get<std::string>()),
          c["id"]);
  }
  // The answers to writing requests must pass the same test, so one donation is made and then
  // cancelled.
  auto added = sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o-1", 500));
  check(added, "donation");
  check(sb.del("/v3/donations/" + parse(added)["id"].get<std::string>()), "cancel");
}

TEST(ApiKeys, EveryApiRequestNeedsAnAcceptedKey) {
  Options opts;
  opts.apiKeys = {"key-one", "key-two"};
  TestSandbox sb(opts);
  // Each value is a near miss: a scheme in front, a key cut short, a key with a tail, another
  // case. The default key is refused too, because the options name other keys.
  for (const std::string key : {"", "wrong", "Bearer key-one", "key-on", "key-one-two", "KEY-ONE",
                                Options::kDefaultApiKey}) {
    // The last path does not exist and still expects 401, which pins the order of the key check
    // and the path matching.
    for (const std::string path : {"/v3/ngos", "/v3/ngos/ngo-aguaviva/campaigns", "/v3/nothing"}) {
      auto res = sb.get(path, key);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401) << "key '" << key << "' " << path;
      Json body = parse(res);
      EXPECT_EQ(body["type"], "unauthorized");
      EXPECT_EQ(body["request-id"], res->get_header_value("X-Request-Id"));
      EXPECT_TRUE(body["message"].is_string());
      EXPECT_TRUE(body["fields"].is_object());
    }
  }
  // The body would make a valid donation, so only the key can be the reason for the refusal.
  auto res = sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 1), "nope");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(sb.get("/v3/ngos", "key-one")->status, 200);
  EXPECT_EQ(sb.get("/v3/ngos", "key-two")->status, 200);
}

TEST_F(ApiTest, DonationUpdatesTheCountersAndCancellingRevertsThem) {
  const std::string ngo = "ngo-aguaviva", id = "cmp-pozos-sahel";
  // Copied out of a temporary document, so it keeps the values from before the donation while
  // later requests fetch new ones.
  Json before = campaign(ngo, id)["counters"][0];
  const auto target = campaign(ngo, id)["collection_objectives"][0]["total"];

  auto res = sb.post("/v3/donations", donationBody(id, "EUR", "o-1", 500));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 201) << res->body;
  Json d = parse(res);
  ASSERT_TRUE(d["id"].is_string());
  EXPECT_FALSE(d["id"].get<std::string>().empty());
  EXPECT_EQ(d["currency"], "EUR");
  EXPECT_EQ(d["order_code"], "o-1");
  EXPECT_EQ(d["amount"], 500);
  ASSERT_TRUE(d["campaign_counters"].is_array());
  EXPECT_EQ(d["campaign_counters"][0]["target"], target);
  // Adds 500 to whatever the seed holds, so the test does not depend on the starting total. The
  // comparison allows for rounding in floating-point sums.
  EXPECT_DOUBLE_EQ(d["campaign_counters"][0]["total_donated"].get<double>(),
                   before["donated"].get<double>() + 500);
  Json during = campaign(ngo, id)["counters"][0];
  EXPECT_EQ(during["donors"], before["donors"].get<int>() + 1);
  EXPECT_DOUBLE_EQ(during["donated"].get<double>(), before["donated"].get<double>() + 500);

  std::string path = "/v3/donations/" + d["id"].get<std::string>();
  res = sb.del(path);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json cancelled = parse(res);
  EXPECT_EQ(cancelled["id"], d["id"]);
  EXPECT_EQ(cancelled["amount"], 500);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_DOUBLE_EQ(cancelled["campaign_counters"][0]["total_donated"].get<double>(),
                   before["donated"].get<double>());
  // Compares the whole counters object, so the donor count must have gone back as well as the sum.
  EXPECT_EQ(campaign(ngo, id)["counters"][0], before);

  // A second cancellation must be refused without taking the amount off again; the last check of
  // the counters would show that.
  res = sb.del(path);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(parse(res)["type"], "conflict");
  res = sb.del("/v3/donations/don_unknown");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(campaign(ngo, id)["counters"][0], before);
}

TEST_F(ApiTest, BadDonationsAreRefusedWithEveryOffendingField) {
  struct Case {
    std::string body;
    // Compared for equality with the fields in the answer, so a complaint too many fails just as
    // one too few does.
    std::set<std::string> fields;
  };
  // Most cases break one value of an otherwise good donation. With "cmp-none" only campaign_id is
  // expected, as there is no campaign whose currency could be compared. The last two amounts are
  // far too large, 18446744073709551615 being the biggest unsigned 64-bit number and so beyond any
  // signed one.
  const std::vector<Case> cases{
      {"{}", {"campaign_id", "currency", "amount", "order_code"}},
      {donationBody("", "EUR", "o", 5), {"campaign_id"}},
      {donationBody("cmp-none", "EUR", "o", 5), {"campaign_id"}},
      {donationBody("cmp-letrinas-escuelas", "EUR", "o", 5), {"campaign_id"}},      // funded
      {donationBody("cmp-bibliotecas-rurales", "EUR", "o", 5), {"campaign_id"}},    // suspended
      {donationBody("cmp-energia-solar-clinicas", "EUR", "o", 5), {"campaign_id"}}, // ready
      {donationBody("cmp-pozos-sahel", "USD", "o", 5), {"currency"}},
      {donationBody("cmp-pozos-sahel", "EUR", "o", 0), {"amount"}},
      {donationBody("cmp-pozos-sahel", "EUR", "o", -5), {"amount"}},
      {donationBody("cmp-pozos-sahel", "EUR", "", 5), {"order_code"}},
      {donationBody("cmp-pozos-sahel", "EUR", "   ", 5), {"order_code"}},
      {R"({"campaign_id": "cmp-pozos-sahel", "currency": "EUR", "order_code": "o", "amount": 2.5})",
       {"amount"}},
      {R"({"campaign_id": "cmp-pozos-sahel", "currency": "EUR", "order_code": "o", "amount": "5"})",
       {"amount"}},
      {R"({"campaign_id": 7, "currency": null, "order_code": ["o"], "amount": 5})",
       {"campaign_id", "currency", "order_code"}},
      {R"({"campaign_id": "cmp-pozos-sahel", "currency": "EUR", "order_code": "o", "amount": 1e300})",
       {"amount"}},
      {R"({"campaign_id": "cmp-pozos-sahel", "currency": "EUR", "order_code": "o", "amount": 18446744073709551615})",
       {"amount"}},
  };
  const Json before = campaign("ngo-aguaviva", "cmp-pozos-sahel")["counters"];
  for (const auto& c : cases) {
    auto res = sb.post("/v3/donations", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, 400) << c.body;
    Json e = parse(res);
    EXPECT_EQ(e["type"], "invalid_request") << c.body;
    EXPECT_EQ(e["request-id"], res->get_header_value("X-Request-Id"));
    std::set<std::string> got;
    for (const auto& [k, v] : e["fields"].items()) {
      got.insert(k);
      EXPECT_TRUE(v.is_string());
    }
    EXPECT_EQ(got, c.fields) << c.body;
  }
  // Bodies that are not JSON, or are JSON but no object. They are refused before single fields are
  // looked at, so only the presence of the `fields` object is checked.
  for (const std::string body : {"", "not json", "{\"campaign_id\": ", "[1,2]", "\"text\""}) {
    auto res = sb.post("/v3/donations", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_TRUE(parse(res)["fields"].is_object()) << body;
  }
  // One comparison after all the cases shows that none of the refused bodies was counted as a
  // donation.
  EXPECT_EQ(campaign("ngo-aguaviva", "cmp-pozos-sahel")["counters"], before);
}

TEST_F(ApiTest, CertificatesNeedAStandingDonationAndTheDonorData) {
  std::string id =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  // A second donation that is cancelled at once, so that the cases below have an id that is known
  // but no longer stands.
  std::string gone =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  ASSERT_EQ(sb.del("/v3/donations/" + gone)->status, 200);

  auto res = sb.post("/v3/certificates", donorBody(id, "Lucía", "lucia@example.com"));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 201) << res->body;
  Json ok = parse(res);
  ASSERT_TRUE(ok["request"].is_string());
  EXPECT_FALSE(ok["request"].get<std::string>().empty());
  // The same request sent twice is accepted twice, each time under an id of its own.
  EXPECT_NE(
      parse(sb.post("/v3/certificates", donorBody(id, "Lucía", "lucia@example.com")))["request"],
      ok["request"]);

  // Each body has a single fault, and the field named beside it must be among the complaints. The
  // last one sends donor_floor as a number: the member is optional, but must be a string when
  // present.
  for (
      const auto& [body, field] : std::vector<std::pair<std::string, std::string>>{
          {donorBody(id, "", "lucia@example.com"), "donor_name"},
          {donorBody(id, "Lucía", ""), "donor_email"},
          {donorBody(id, "Lucía", "lucia.example.com"), "donor_email"},
          {donorBody(id, "Lucía", "lucia@"), "donor_email"},
          {donorBody("", "Lucía", "lucia@example.com"), "donation_id"},
          {donorBody("don_unknown", "Lucía", "lucia@example.com"), "donation_id"},
          {donorBody(gone, "Lucía", "lucia@example.com"), "donation_id"},
          {R"({"donation_id": ")" + id +
               R"(", "donor_name": "A", "donor_lastname": "B", "donor_email": "a@b.c"})",
           "donor_documentNumber"},
          {R"({"donation_id": ")" + id +
               R"(", "donor_name": "A", "donor_lastname": "B", "donor_email": "a@b.c", "donor_documentNumber": "1", "donor_floor": 2})",
           "donor_floor"}}) {
    auto bad = sb.post("/v3/certificates", body);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400) << body;
    EXPECT_TRUE(parse(bad)["fields"].contains(field)) << body << " -> " << bad->body;
  }
  // Text that does not parse has an error type of its own, apart from the invalid_request used for
  // bad fields.
  res = sb.post("/v3/certificates", "{{");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(parse(res)["type"], "invalid_json");
}

TEST(DonationOwners, ADonationIsOnlyThereForTheKeyThatMadeIt) {
  Options opts;
  opts.apiKeys = {"key-a", "key-b"};
  opts.widgetIds = {"widget-a", "widget-b"};
  TestSandbox sb(opts);
  std::string mine = parse(
      sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 500), "key-a"))["id"];
  auto fromB = sb.del("/v3/donations/" + mine, "key-b");
  ASSERT_TRUE(fromB);
  // 404 and not 403, so key-b cannot tell this donation from one that was never made.
  EXPECT_EQ(fromB->status, 404);
  auto certificate = sb.post(
      "/v3/certificates",
      R"({"donation_id": ")" + mine +
          R"(", "donor_name": "A", "donor_lastname": "B", "donor_email": "a@b.c", "donor_documentNumber": "1"})",
      "key-b");
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->status, 400);
  EXPECT_EQ(parse(certificate)["fields"]["donation_id"], "names no donation");
  // Succeeds only if the attempt with key-b left the donation standing, since a cancelled one
  // would answer 409.
  EXPECT_EQ(sb.del("/v3/donations/" + mine, "key-a")->status, 200);

  // A page's donation belongs to the key paired with its widget id.
  auto page = sb.client()->Post(
      "/widget/sdk/donations",
      Json{{"wid", "widget-b"}, {"amount", 250}, {"currency", "EUR"}}.dump(), "application/json");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 201) << page->body;
  std::string pageId = parse(page)["donationId"];
  // The refusal for key-a has to come first: the cancellation by key-b in the next line ends the
  // donation.
  EXPECT_EQ(sb.del("/v3/donations/" + pageId, "key-a")->status, 404);
  EXPECT_EQ(sb.del("/v3/donations/" + pageId, "key-b")->status, 200);
}

TEST_F(ApiTest, UnknownPathsAre404AndWrongMethods405) {
  auto cli = sb.client();
  httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
  struct Case {
    std::string method, path;
    int status;
  };
  // GET and POST on /v3/donations/don_x expect 405 although no such donation exists, because the
  // method is checked before the id is looked up. The 404 rows have paths that match no route,
  // whether too short, too long or under another prefix.
  for (const Case& c : std::vector<Case>{{"GET", "/v3/nothing", 404},
                                         {"GET", "/v3", 404},
                                         {"GET", "/v3/ngos/a/b/c/d/e", 404},
                                         {"GET", "/", 404},
                                         {"GET", "/v2/ngos", 404},
                                         {"POST", "/v3/ngos", 405},
                                         {"DELETE", "/v3/ngos", 405},
                                         {"PUT", "/v3/donations", 405},
                                         {"GET", "/v3/donations", 405},
                                         {"GET", "/v3/donations/don_x", 405},
                                         {"POST", "/v3/donations/don_x", 405},
                                         {"GET", "/v3/certificates", 405},
                                         {"POST", "/widget/sdk/initial.html", 405}}) {
    // Falls through to DELETE for any method not named in the chain, so a new row with another
    // method needs a branch here.
    httplib::Result res = c.method == "GET"    ? cli->Get(c.path, key)
                          : c.method == "POST" ? cli->Post(c.path, key, "{}", "application/json")
                          : c.method == "PUT"  ? cli->Put(c.path, key, "{}", "application/json")
                                               : cli->Delete(c.path, key);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
    Json e = parse(res);
    EXPECT_TRUE(e["message"].is_string());
    EXPECT_EQ(e["request-id"], res->get_header_value("X-Request-Id"));
    // A 405 has to say which methods would do, and HTTP puts that in the Allow header.
    if (c.status == 405) {
      EXPECT_TRUE(res->has_header("Allow")) << c.path;
    }
  }
}

} // namespace
} // namespace donivera::sandbox::testing
