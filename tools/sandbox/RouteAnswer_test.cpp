// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace donivera::sandbox::testing {
namespace {

// Sends a running sandbox bodies and paths no honest client would send, and expects a plain
// refusal each time. Each test gets its own TestSandbox from the fixture and ends with an ordinary
// GET, which shows that the server process outlived the requests before it.
class RouteAnswerTest : public ::testing::Test {
protected:
  TestSandbox sb;
};

// Bodies nested far deeper than any real request: refused before anything walks them, and the
// donor data is stored without the extra member.
TEST_F(RouteAnswerTest, DeeplyNestedBodiesAreRefusedAndTheServerLives) {
  std::string id =
      parse(sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 900)))["id"];
  std::string valid = donorBody(id, "Lucía", "lucia@example.com");
  // Drops the closing brace of the body, adds a member "x" holding the arrays and closes the
  // object again. Depth 8 thus makes 9 levels, since the object itself counts as one.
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

TEST_F(RouteAnswerTest, HostileRequestsGetAnswersAndLeaveTheServerWorking) {
  std::string deep(200000, '[');
  std::string bytes;
  for (int i = 0; i < 4096; ++i) {
    // 7919 is odd, so the low byte runs through all 256 values before it repeats, 16 times over in
    // 4096 steps.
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

} // namespace
} // namespace donivera::sandbox::testing
