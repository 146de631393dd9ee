// SPDX-License-Identifier: Apache-2.0
// How the sandbox reads a request's frame: lengths it cannot trust and bytes no header may hold
// end the exchange, and a connection that sent a broken frame is closed rather than read on.
#include "SandboxTestSupport.h"

#include <gtest/gtest.h>

namespace donivera::sandbox::testing {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

std::string donationRequest(const std::string& lengthLines, const std::string& body,
                            const std::string& key = Options::kDefaultApiKey) {
  return "POST /v3/donations HTTP/1.1\r\nHost: localhost\r\nAuthorization: " + key +
         "\r\nContent-Type: application/json\r\n" + lengthLines + "\r\n" + body;
}

class FramingTest : public ::testing::Test {
protected:
  TestSandbox sb;
};

TEST_F(FramingTest, ContentLengthsThatDisagreeAreRefusedAndTheConnectionEnds) {
  std::string body = donationBody("cmp-pozos-sahel", "EUR", "cl", 5);
  std::string size = std::to_string(body.size());
  struct Case {
    std::string lengthLines;
    std::string status;
  };
  for (const auto& c : std::vector<Case>{
           {"Content-Length: " + size + "\r\nContent-Length: 2\r\n", "400"},
           {"Content-Length: 2\r\nContent-Length: " + size + "\r\n", "400"},
           {"Content-Length: " + size + ", 2\r\n", "400"},
           // The same length twice says nothing new.
           {"Content-Length: " + size + "\r\nContent-Length: " + size + "\r\nConnection: close\r\n",
            "201"},
       }) {
    bool closed = false;
    std::string got = rawExchange(sb.port(), donationRequest(c.lengthLines, body), 5, closed);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + c.status) << c.lengthLines << got.substr(0, 300);
    if (c.status == "400") {
      EXPECT_TRUE(closed) << c.lengthLines;
      EXPECT_NE(got.find("Connection: close"), std::string::npos) << got.substr(0, 300);
    }
  }
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
}

TEST_F(FramingTest, ABrokenFrameGetsOneAnswerAndTheConnectionCloses) {
  // One write of many broken request lines: each would have had its own 400 on an open line.
  std::string junk;
  while (junk.size() < 160 * 1024) {
    junk += "NOT A REQUEST\r\n\r\n";
  }
  bool closed = false;
  std::string got = rawExchange(sb.port(), junk, 5, closed);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 400") << got.substr(0, 300);
  EXPECT_EQ(count(got, "HTTP/1.1 "), 1u) << got.substr(0, 600);
  EXPECT_TRUE(closed);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
}

TEST_F(FramingTest, HeaderValuesWithControlBytesAreRefused) {
  using namespace std::string_literals;
  std::string key = Options::kDefaultApiKey;
  for (const std::string& value : {key + "\0x"s, key + "\x01"s, key + "\x7f"s, "\x1b[2J"s + key}) {
    std::string request = "GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\nAuthorization: " + value +
                          "\r\nConnection: close\r\n\r\n";
    bool closed = false;
    std::string got = rawExchange(sb.port(), request, 5, closed);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 400") << got.substr(0, 300);
    EXPECT_EQ(got.find("ngo-aguaviva"), std::string::npos);
  }
  // A tab is allowed inside a value; the key itself still has to match.
  bool closed = false;
  std::string tab = rawExchange(sb.port(),
                                "GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\nX-Note: a\tb\r\n"
                                "Authorization: " +
                                    key + "\r\nConnection: close\r\n\r\n",
                                5, closed);
  EXPECT_EQ(tab.substr(0, 12), "HTTP/1.1 200") << tab.substr(0, 300);
}

} // namespace
} // namespace donivera::sandbox::testing
