// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace donivera::sandbox::testing {
namespace {

const std::set<std::string> kStatuses{"active", "ready", "suspended", "cancelled", "funded"};
const std::set<std::string> kCategories{
    "water_and_energy",         "human_rights", "education",           "emergency",
    "hunger_and_food_security", "environment",  "habitat_and_poverty", "health"};

class ApiTest : public ::testing::Test {
protected:
  TestSandbox sb;

  Json campaign(const std::string& ngo, const std::string& id) {
    return parse(sb.get("/v3/ngos/" + ngo + "/campaigns/" + id));
  }

  // Every campaign of every NGO, from the list answers.
  std::vector<Json> allCampaigns() {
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
    bool image = false;
    for (const auto& [id, item] : ngo["media"].items()) {
      expectLogoObject(item);
      image |= item["type"].get<std::string>().find("image/") != std::string::npos;
    }
    EXPECT_TRUE(image) << ngo["id"];
    expectLogoObject(ngo["logos"]);
  }

  struct Case {
    std::string query;
    std::size_t first;
    std::size_t count;
  };
  const std::size_t n = all.size();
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

TEST_F(ApiTest, BadPagingValuesAreRefusedWithTheFieldNamed) {
  for (const auto& [query, field] :
       std::vector<std::pair<std::string, std::string>>{{"limit=0", "limit"},
                                                        {"limit=101", "limit"},
                                                        {"limit=abc", "limit"},
                                                        {"offset=-2", "offset"},
                                                        {"offset=1x", "offset"},
                                                        {"offset=", "offset"}}) {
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
    ASSERT_EQ(full["total"], full["items"].size());
    sum += full["items"].size();
    for (const auto& c : full["items"]) {
      EXPECT_EQ(c["ngo_id"], ngo["id"]);
    }
    Json second = parse(sb.get(base + "?offset=1&limit=1"));
    EXPECT_EQ(second["total"], full["total"]) << "the total counts all, not the page";
    ASSERT_EQ(second["items"].size(), 1u);
    EXPECT_EQ(second["items"][0]["id"], full["items"][1]["id"]);
  }
  EXPECT_GE(sum, 20u);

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
    SCOPED_TRACE(c["id"].dump());
    EXPECT_EQ(c, listed) << "details and list agree";
    for (const char* key : {"id", "alias", "ngo_id", "currency", "status"}) {
      EXPECT_TRUE(c[key].is_string()) << key;
    }
    EXPECT_TRUE(c["location"]["country_code"].is_string());
    EXPECT_TRUE(c["location"]["city_name"].is_string());
    EXPECT_TRUE(c["starting_date"].is_number_integer());
    EXPECT_TRUE(c["ending_date"].is_number_integer());
    EXPECT_EQ(kStatuses.count(c["status"]), 1u);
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
  auto added = sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o-1", 500));
  check(added, "donation");
  check(sb.del("/v3/donations/" + parse(added)["id"].get<std::string>()), "cancel");
}

TEST(ApiKeys, EveryApiRequestNeedsAnAcceptedKey) {
  Options opts;
  opts.apiKeys = {"key-one", "key-two"};
  TestSandbox sb(opts);
  for (const std::string key : {"", "wrong", "Bearer key-one", "key-on", "key-one-two", "KEY-ONE",
                                Options::kDefaultApiKey}) {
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
  auto res = sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 1), "nope");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(sb.get("/v3/ngos", "key-one")->status, 200);
  EXPECT_EQ(sb.get("/v3/ngos", "key-two")->status, 200);
}

TEST_F(ApiTest, DonationUpdatesTheCountersAndCancellingRevertsThem) {
  const std::string ngo = "ngo-aguaviva", id = "cmp-pozos-sahel";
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
  EXPECT_EQ(campaign(ngo, id)["counters"][0], before);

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
    std::set<std::string> fields;
  };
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
  for (const std::string body : {"", "not json", "{\"campaign_id\": ", "[1,2]", "\"text\""}) {
    auto res = sb.post("/v3/donations", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_TRUE(parse(res)["fields"].is_object()) << body;
  }
  EXPECT_EQ(campaign("ngo-aguaviva", "cmp-pozos-sahel")["counters"], before);
}

std::string donorBody(const std::string& donationId, const std::string& name,
                      const std::string& email) {
  // All seventeen members, in the order the library writes them.
  return "{\"donation_id\": \"" + donationId + "\", \"donor_name\": \"" + name +
         "\", \"donor_lastname\": \"García Pérez\", \"donor_email\": \"" + email +
         "\", \"donor_documentNumber\": \"12345678Z\", \"donor_directionType\": \"Calle\", "
         "\"donor_directionName\": \"Mayor\", \"donor_directionNumber\": \"7\", "
         "\"donor_stairs\": \"\", \"donor_floor\": \"2\", \"donor_door\": \"B\", "
         "\"donor_phone\": \"\", \"donor_postalCode\": \"28013\", \"donor_city\": \"Madrid\", "
         "\"donor_province\": \"Madrid\", \"donor_country\": \"ES\", \"donor_companyName\": \"\"}";
}

TEST_F(ApiTest, CertificatesNeedAStandingDonationAndTheDonorData) {
  std::string id =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  std::string gone =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  ASSERT_EQ(sb.del("/v3/donations/" + gone)->status, 200);

  auto res = sb.post("/v3/certificates", donorBody(id, "Lucía", "lucia@example.com"));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 201) << res->body;
  Json ok = parse(res);
  ASSERT_TRUE(ok["request"].is_string());
  EXPECT_FALSE(ok["request"].get<std::string>().empty());
  EXPECT_NE(
      parse(sb.post("/v3/certificates", donorBody(id, "Lucía", "lucia@example.com")))["request"],
      ok["request"]);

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
  res = sb.post("/v3/certificates", "{{");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(parse(res)["type"], "invalid_json");
}

// Bodies nested far deeper than any real request: refused before anything walks them, and the
// donor data is stored without the extra member.
TEST_F(ApiTest, DeeplyNestedBodiesAreRefusedAndTheServerLives) {
  std::string id =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  std::string valid = donorBody(id, "Lucía", "lucia@example.com");
  auto nestedIn = [&](const std::string& body, int depth) {
    return body.substr(0, body.size() - 1) + ", \"x\": " + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  auto shallow = sb.post("/v3/certificates", nestedIn(valid, 8));
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->status, 201) << "a little nesting in an unused member is fine";
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/v3/certificates", nestedIn(valid, 100'000)},
           {"/v3/donations", std::string(100'000, '[') + std::string(100'000, ']')},
           {"/_sandbox/faults", std::string(100'000, '[') + std::string(100'000, ']')},
           {"/_sandbox/faults", "[" + std::string(65, '[') + std::string(65, ']') + "]"}}) {
    auto res = sb.post(path, body);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
    EXPECT_EQ(parse(res)["type"], "invalid_request") << path << ": " << res->body;
  }
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
  EXPECT_EQ(sb.server().faults().list().size(), 0u);
}

// An escaped slash belongs to its segment: an id holding "/" can never address another route.
TEST_F(ApiTest, PathsAreSplitAsSentAndEachSegmentDecoded) {
  for (const auto& [path, status] : std::vector<std::pair<std::string, int>>{
           {"/v3/ngos/ngo-aguaviva%2Fcampaigns", 404},
           {"/v3/ngos/ngo%2Daguaviva/campaigns", 200},
           {"/v3/ngos/ngo-aguaviva/campaigns/cmp-pozos-sahel", 200},
           {"/v3/ngos/ngo-aguaviva/campaigns/cmp-pozos-sahel%2F..%2F..", 404},
           {"/v3%2Fngos", 404},
           {"/_sandbox%2Fhealth", 404}}) {
    auto res = sb.get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, status) << path;
  }
  Json last = sb.server().journal().list(0).back();
  EXPECT_EQ(last["raw_path"], "/_sandbox%2Fhealth");
  EXPECT_EQ(last["path"], "/_sandbox/health");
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
  EXPECT_EQ(fromB->status, 404);
  auto certificate = sb.post(
      "/v3/certificates",
      R"({"donation_id": ")" + mine +
          R"(", "donor_name": "A", "donor_lastname": "B", "donor_email": "a@b.c", "donor_documentNumber": "1"})",
      "key-b");
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->status, 400);
  EXPECT_EQ(parse(certificate)["fields"]["donation_id"], "names no donation");
  EXPECT_EQ(sb.del("/v3/donations/" + mine, "key-a")->status, 200);

  // A page's donation belongs to the key paired with its widget id.
  auto page = sb.client()->Post(
      "/widget/sdk/donations",
      Json{{"wid", "widget-b"}, {"amount", 250}, {"currency", "EUR"}}.dump(), "application/json");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 201) << page->body;
  std::string pageId = parse(page)["donationId"];
  EXPECT_EQ(sb.del("/v3/donations/" + pageId, "key-a")->status, 404);
  EXPECT_EQ(sb.del("/v3/donations/" + pageId, "key-b")->status, 200);
}

TEST_F(ApiTest, BodiesAreCappedWhetherSizedOrChunkedAndEmptyWithoutEither) {
  auto chunked = [](const std::string& body) {
    std::string out = std::string("POST /v3/donations HTTP/1.1\r\nHost: localhost\r\n") +
                      "Authorization: " + Options::kDefaultApiKey +
                      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                      "Connection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 4096) {
      std::string piece = body.substr(at, 4096);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  bool closed = false;
  std::string small =
      rawExchange(sb.port(), chunked(donationBody("cmp-pozos-sahel", "EUR", "c", 5)), 2, closed);
  EXPECT_EQ(small.substr(0, 12), "HTTP/1.1 201") << small.substr(0, 300);
  std::string big = rawExchange(
      sb.port(), chunked("{\"pad\": \"" + std::string(2 << 20, 'x') + "\"}"), 5, closed);
  EXPECT_EQ(big.substr(0, 12), "HTTP/1.1 413") << big.substr(0, 300);
  EXPECT_NE(big.find("payload_too_large"), std::string::npos);
  EXPECT_TRUE(closed) << "the rest of the body is never read, so the connection ends";
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);

  // Neither a length nor chunks: the body is empty, and the answer comes at once.
  auto started = std::chrono::steady_clock::now();
  std::string none =
      rawExchange(sb.port(),
                  std::string("POST /v3/donations HTTP/1.1\r\nHost: localhost\r\n") +
                      "Authorization: " + Options::kDefaultApiKey + "\r\nConnection: close\r\n\r\n",
                  10, closed);
  EXPECT_EQ(none.substr(0, 12), "HTTP/1.1 400") << none.substr(0, 300);
  EXPECT_NE(none.find("invalid_json"), std::string::npos);
  // Well inside the 10 s the client would wait for a body; the margin is for slow builds.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 6.0);
}

// Requests sent behind one another in one write: httplib answers the first only, so the
// connection closes at once rather than leaving the client to wait.
TEST_F(ApiTest, PipelinedRequestsEndTheConnectionAfterTheFirstAnswer) {
  std::string body = donationBody("cmp-pozos-sahel", "EUR", "p", 5);
  std::string one =
      std::string("POST /v3/donations HTTP/1.1\r\nHost: localhost\r\n") +
      "Authorization: " + Options::kDefaultApiKey +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  auto started = std::chrono::steady_clock::now();
  bool closed = false;
  std::string got = rawExchange(sb.port(), one + one + one, 10, closed);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 201") << got.substr(0, 300);
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 6.0) << "the client waited for answers that never came";
}

TEST_F(ApiTest, UnknownPathsAre404AndWrongMethods405) {
  auto cli = sb.client();
  httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
  struct Case {
    std::string method, path;
    int status;
  };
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
    httplib::Result res = c.method == "GET"    ? cli->Get(c.path, key)
                          : c.method == "POST" ? cli->Post(c.path, key, "{}", "application/json")
                          : c.method == "PUT"  ? cli->Put(c.path, key, "{}", "application/json")
                                               : cli->Delete(c.path, key);
    ASSERT_TRUE(res) << c.method << " " << c.path;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
    Json e = parse(res);
    EXPECT_TRUE(e["message"].is_string());
    EXPECT_EQ(e["request-id"], res->get_header_value("X-Request-Id"));
    if (c.status == 405) {
      EXPECT_TRUE(res->has_header("Allow")) << c.path;
    }
  }
}

TEST_F(ApiTest, ConcurrentDonationsKeepTheCountersExact) {
  const Json before = campaign("ngo-techodigno", "cmp-casas-terremoto")["counters"][0];
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto cli = sb.client();
      httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
      for (int i = 0; i < kEach; ++i) {
        auto res =
            cli->Post("/v3/donations", key,
                      donationBody("cmp-casas-terremoto", "EUR", "t" + std::to_string(t), t + 1),
                      "application/json");
        if (res && res->status == 201) {
          ++created;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(created, kThreads * kEach);
  const Json after = campaign("ngo-techodigno", "cmp-casas-terremoto")["counters"][0];
  EXPECT_EQ(after["donors"], before["donors"].get<int>() + kThreads * kEach);
  EXPECT_DOUBLE_EQ(after["donated"].get<double>(),
                   before["donated"].get<double>() + kEach * (kThreads * (kThreads + 1) / 2));
}

TEST_F(ApiTest, HostileRequestsGetAnswersAndLeaveTheServerWorking) {
  std::string deep(200000, '[');
  std::string bytes;
  for (int i = 0; i < 4096; ++i) {
    bytes.push_back(static_cast<char>((i * 7919) & 0xff));
  }
  for (const std::string& body :
       {deep, bytes, std::string("{\"campaign_id\": \"\xff\xfe\", \"amount\": 5}"),
        std::string("{\"a\":\"\\ud800\"}"), std::string(1000, '{'), std::string("\0\0\0", 3)}) {
    auto res = sb.post("/v3/donations", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(parse(res).is_object()) << res->body;
  }
  auto huge = sb.post("/v3/donations", std::string(2 << 20, 'x'));
  if (huge) { // the server may also close before reading it all
    EXPECT_EQ(huge->status, 413);
  }
  auto cli = sb.client();
  auto res = cli->Get(std::string("/v3/ngos/") + std::string(3000, 'a') + "%00%ff/campaigns",
                      {{"Authorization", Options::kDefaultApiKey}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
}

TEST_F(ApiTest, RequestsAsTheLibraryWritesThemAreServed) {
  // Zero-length bodies that still carry a Content-Type, and an empty query after a bare "?".
  const std::string head = std::string(" HTTP/1.1\r\nHost: localhost\r\nAuthorization: ") +
                           Options::kDefaultApiKey +
                           "\r\nContent-Type: application/json; charset=UTF-8\r\n"
                           "Accept: application/json\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n";
  std::string id =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 7)))["id"];
  for (const auto& [request, status] : std::vector<std::pair<std::string, std::string>>{
           {"GET /v3/ngos?", "200"},
           {"GET /v3/ngos?offset=0&limit=20", "200"},
           {"GET /v3/ngos/ngo-aguaviva/campaigns?limit=10", "200"},
           {"GET /v3/ngos/ngo-aguaviva/campaigns/cmp-pozos-sahel", "200"},
           {"GET /v3/ngos/a%20b/campaigns?", "404"},
           {"DELETE /v3/donations/" + id, "200"}}) {
    bool closed = false;
    std::string raw = rawExchange(sb.port(), request + head, 10, closed);
    EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 " + status) << request << ": " << raw.substr(0, 300);
  }
}

TEST(SandboxServerStatics, OnlyLoopbackPeersCountAsLocal) {
  for (const std::string a : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(SandboxServer::isLoopback(a)) << a;
  }
  for (const std::string a :
       {"10.0.0.1", "192.168.1.127", "::", "::2", "fe80::1", "", "1127.0.0.1"}) {
    EXPECT_FALSE(SandboxServer::isLoopback(a)) << a;
  }
}

} // namespace
} // namespace donivera::sandbox::testing

namespace donivera::sandbox::testing {
namespace {

// Before serve() runs, connections wait in the kernel's queue; httplib's own backlog of 5 would
// drop the SYNs of the rest, whose clients then retry only after a second.
TEST(SandboxServerLifecycle, ConnectionsQueueUpToTheSystemBacklog) {
  Options opts;
  opts.requestLog = false;
  SandboxServer server(opts);
  int port = server.bind();
  constexpr int kConnections = 64;
  std::vector<int> fds;
  for (int i = 0; i < kConnections; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int connected = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      ++connected;
    }
    ::close(fd);
  }
  EXPECT_GE(SandboxServer::listenBacklog(), kConnections);
  EXPECT_EQ(connected, kConnections);
}

TEST(SandboxServerLifecycle, StoppingAtOnceAfterStartDoesNotHang) {
  // httplib drops a stop that comes before its accept loop; a hang here ends in the test time-out.
  Options opts;
  opts.requestLog = false;
  for (int i = 0; i < 20; ++i) {
    SandboxServer server(opts);
    server.start();
    server.stop();
  }
  SandboxServer unserved(opts);
  unserved.bind();
  unserved.stop();
  EXPECT_TRUE(unserved.serve()) << "serve() after stop() returns at once";
}

} // namespace
} // namespace donivera::sandbox::testing

namespace donivera::sandbox::testing {
namespace {

TEST(CatalogueFiles, AnotherDataFileReplacesTheSeed) {
  TempDir dir;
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
  EXPECT_EQ(d["campaign_counters"][0]["total_donated"], 50.0);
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
    EXPECT_THROW(Catalogue::fromJson(Json::parse(doc)), std::runtime_error) << doc;
  }
  EXPECT_NO_THROW(Catalogue::fromJson(
      Json::parse(R"({"ngos": [)" + ngo + R"(], "campaigns": [)" + campaign + "]}")));
}

} // namespace
} // namespace donivera::sandbox::testing
