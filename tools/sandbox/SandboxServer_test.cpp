// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace donivera::sandbox::testing {
namespace {

class SandboxServerTest : public ::testing::Test {
protected:
  TestSandbox sb;
};

// An escaped slash belongs to its segment: an id holding "/" can never address another route.
TEST_F(SandboxServerTest, PathsAreSplitAsSentAndEachSegmentDecoded) {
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

TEST_F(SandboxServerTest, BodiesAreCappedWhetherSizedOrChunkedAndEmptyWithoutEither) {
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
TEST_F(SandboxServerTest, PipelinedRequestsEndTheConnectionAfterTheFirstAnswer) {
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

TEST_F(SandboxServerTest, RequestsAsTheLibraryWritesThemAreServed) {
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

// Before serve() runs, connections wait in the kernel's queue; httplib's own backlog of 5 would
// drop the SYNs of the rest, whose clients then retry only after a second.
TEST(SandboxServerLifecycle, ConnectionsQueueUpToTheSystemBacklog) {
  Options opts;
  opts.requestLog = false;
  SandboxServer server(opts);
  // serve() is never called in this test, so no connection is accepted by the program and whatever
  // completes does so in the kernel's queue.
  int port = server.bind();
  constexpr int kConnections = 64;
  std::vector<int> fds;
  for (int i = 0; i < kConnections; ++i) {
    // Non-blocking, because connect() on a blocking socket would wait on the first connection that
    // finds the queue full, and the loop would stall there. Its return value is ignored for that
    // reason; the outcome is read afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fds.push_back(fd);
  }
  // Time enough for local connections to complete, but less than the second after which a dropped
  // SYN is sent again, so a retry cannot hide a short queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int connected = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A socket also becomes writable when its connection fails, so poll() alone proves nothing;
    // SO_ERROR being 0 tells a completed connection from a refused one. The time-out of 0 only
    // takes a look, as the waiting was done above.
    if (::poll(&p, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      ++connected;
    }
    ::close(fd);
  }
  // The test needs a system whose largest backlog is at least 64. Checking this as well shows
  // whether a failure below comes from the machine's setting.
  EXPECT_GE(SandboxServer::listenBacklog(), kConnections);
  EXPECT_EQ(connected, kConnections);
}

TEST(SandboxServerLifecycle, StoppingAtOnceAfterStartDoesNotHang) {
  // httplib drops a stop that comes before its accept loop; a hang here ends in the test time-out.
  Options opts;
  opts.requestLog = false;
  // Whether stop() arrives before or after the accept loop begins depends on thread timing, so 20
  // rounds give the early case a chance to occur. Each server is also destroyed after its stop(),
  // so the destructor must cope with one already stopped.
  for (int i = 0; i < 20; ++i) {
    SandboxServer server(opts);
    server.start();
    server.stop();
  }
  // The same order without a race: stop() certainly comes first, so serve() has to notice the
  // earlier stop. It returns true, since false is kept for a failure to listen.
  SandboxServer unserved(opts);
  unserved.bind();
  unserved.stop();
  EXPECT_TRUE(unserved.serve()) << "serve() after stop() returns at once";
}

} // namespace
} // namespace donivera::sandbox::testing
