// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace donivera::sandbox::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the connection limits against a live sandbox, using raw TLS clients that can send partial,
// slow or oversized requests. Each test shortens or lowers the limit it is after where the default
// would take too long, misbehaves, and then reads the guard's drop counter or the bytes that came
// back. Elapsed times are compared with wide margins, since thread scheduling and socket buffers
// blur the exact moment of a drop.
double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Ends after its last header line without the blank line that closes a head. Tests append "\r\n"
// to complete the request, or leave it off to keep the head open.
const std::string kHead =
    std::string("GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\nAuthorization: ") +
    Options::kDefaultApiKey + "\r\n";

TEST(ConnectionGuardTest, AHeadSentByteByByteIsDroppedAtItsDeadline) {
  Options opts;
  opts.headSeconds = 2;
  TestSandbox sb(opts);
  RawTls slow(sb.port());
  ASSERT_TRUE(slow.open());
  auto started = Clock::now();
  // Every byte comes well within the per-read time-out; only the whole head's deadline ends it.
  std::string header = "X-Slow: " + std::string(200, 'a');
  std::size_t sent = 0;
  // Sent for up to 20 s: a guard that missed the deadline holds the connection all that time, while
  // the margin below the cut-off leaves room for a slow (sanitizer) build.
  while (secondsSince(started) < 20 &&
         slow.send(sent == 0 ? kHead : header.substr(sent % 200, 1))) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double held = secondsSince(started);
  EXPECT_LT(held, 12.0) << "sent " << sent << " pieces";
  EXPECT_GE(held, 1.9);
  EXPECT_EQ(sb.server().guard().dropped(), 1u);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
}

TEST(ConnectionGuardTest, ABodySentByteByByteIsDroppedAtItsDeadline) {
  Options opts;
  opts.bodySeconds = 2;
  TestSandbox sb(opts);
  RawTls slow(sb.port());
  ASSERT_TRUE(slow.open());
  ASSERT_TRUE(slow.send("POST /v3/donations HTTP/1.1\r\nHost: localhost\r\nAuthorization: " +
                        std::string(Options::kDefaultApiKey) +
                        "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"));
  auto started = Clock::now();
  while (secondsSince(started) < 20 && slow.send("x")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(secondsSince(started), 12.0);
  EXPECT_EQ(sb.server().guard().dropped(), 1u);
}

TEST(ConnectionGuardTest, AKeptAliveConnectionGetsAFreshDeadlineAfterEachAnswer) {
  Options opts;
  opts.headSeconds = 2;
  TestSandbox sb(opts);
  RawTls conn(sb.port());
  ASSERT_TRUE(conn.open());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(conn.send(kHead + "\r\n")) << i;
    bool closed = false;
    // Reading takes the whole 2 s (the connection stays open); with the sleep, the connection
    // idles past the head deadline counted from connect, within the 5 s keep-alive wait.
    std::string got = conn.read(2.0, closed);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << i;
    EXPECT_FALSE(closed) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  EXPECT_EQ(sb.server().guard().dropped(), 0u);
}

TEST(ConnectionGuardTest, HeadsAboveTheBoundsAreRefusedOrDropped) {
  TestSandbox sb;
  {
    // Many small headers: read whole, then refused.
    std::string head = kHead;
    // The inclusive bound adds one header more than the maximum, on top of the two already in
    // kHead.
    for (std::size_t i = 0; i <= SandboxServer::kMaxHeaders; ++i) {
      head += "X-H" + std::to_string(i) + ": v\r\n";
    }
    bool closed = false;
    std::string got = rawExchange(sb.port(), head + "\r\n", 5, closed);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 431") << got.substr(0, 200);
    EXPECT_NE(got.find("request_header_fields_too_large"), std::string::npos);
    EXPECT_TRUE(closed);
  }
  // Endless 8 KB header lines, and an endless request line: the connection goes once the head
  // budget is spent.
  for (const auto& [start, piece] : std::vector<std::pair<std::string, std::string>>{
           {kHead, "X-Flood: " + std::string(8000, 'f') + "\r\n"},
           {"GET /", std::string(8000, 'a')}}) {
    RawTls flood(sb.port());
    ASSERT_TRUE(flood.open());
    ASSERT_TRUE(flood.send(start));
    std::size_t sent = 0;
    // A piece is about 8 KB, so roughly nine exhaust the default budget of 64 KB. The cap of 4096
    // pieces only keeps the loop finite.
    while (sent < 4096 && flood.send(piece)) {
      ++sent;
    }
    // What was sent beyond the budget sits in socket buffers; the sandbox stopped reading it.
    EXPECT_LT(sent, 4096u) << start << ": the sandbox took 32 MB of one head";
    bool closed = false;
    std::string got = flood.read(2.0, closed);
    EXPECT_TRUE(closed) << start;
    EXPECT_EQ(got.find("HTTP/1.1 200"), std::string::npos);
  }
  // One drop for each flood; the 431 above was an ordinary answer and does not count.
  EXPECT_EQ(sb.server().guard().dropped(), 2u);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
}

TEST(ConnectionGuardTest, OnePeerCannotHoldEveryWorker) {
  Options opts;
  opts.connectionsPerPeer = 3;
  TestSandbox fresh(opts); // its own client connects only when used
  std::vector<std::unique_ptr<RawTls>> mine;
  for (int i = 0; i < 3; ++i) {
    mine.push_back(std::make_unique<RawTls>(fresh.port()));
    ASSERT_TRUE(mine.back()->open()) << i;
  }
  RawTls oneTooMany(fresh.port());
  EXPECT_FALSE(oneTooMany.open() && oneTooMany.send(kHead + "\r\n") && [&] {
    bool closed = false;
    return !oneTooMany.read(2.0, closed).empty();
  }());
  RawTls otherPeer(fresh.port(), "127.0.0.2");
  ASSERT_TRUE(otherPeer.open()) << "another address still gets in";
  ASSERT_TRUE(otherPeer.send(kHead + "\r\n"));
  bool closed = false;
  EXPECT_EQ(otherPeer.read(2.0, closed).substr(0, 12), "HTTP/1.1 200");

  mine.pop_back();
  // The sandbox notices the close on its own time: try again until it has, within a deadline.
  std::string answer;
  for (const auto until = Clock::now() + std::chrono::seconds(20);
       answer.substr(0, 12) != "HTTP/1.1 200" && Clock::now() < until;) {
    RawTls again(fresh.port());
    if (again.open() && again.send(kHead + "\r\n")) {
      answer = again.read(2.0, closed);
    }
    if (answer.substr(0, 12) != "HTTP/1.1 200") {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "a closed one frees its slot";
}

} // namespace
} // namespace donivera::sandbox::testing
