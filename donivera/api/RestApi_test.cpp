// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/HttpJsonError.h"
#include "donivera/api/RestApi.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RequestGathering.h"
#include "tests/support/TestHttpsServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Drives RestApi against local HTTPS servers, a recording client and a spawned child process, and
// checks both what reached the server and what the caller got back. The fixture shares one server
// across the suite; before each test it resets that server's script and request list, the trusted
// authority file, the API key and the console sink. Tests that count connections start a server of
// their own, since the process-wide HTTP client may still hold connections to the shared one. The
// exit tests use a pipe on the child's standard input as the signal to leave.
extern char** environ;

namespace donivera {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::Reply;
using testing::RequestGathering;
using testing::TestCertificates;
using testing::TestHttpsServer;
using ::testing::UnorderedElementsAre;

// The 408 document: the fixed time-out text, then why no answer came.
std::string noAnswerDocument(const std::string& message) {
  return R"({"error_code": 408, "body": "{ \"error\":\"Request Time-out. check your internet )"
         R"(connection\", \"message\": \")" +
         message + R"(\"}"})";
}

constexpr const char* kNotSent = "; the request was not sent";
constexpr const char* kMayHaveBeenDone =
    "; the request was sent, and the server may have carried it out";

// Trust the test authority and send a known key; the console goes to a list the test can read.
class RestApiTest : public ::testing::Test {
protected:
  // The server outlives the single tests, so a script or a logged request stays on it until SetUp
  // clears them.
  static void SetUpTestSuite() { server_ = new TestHttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    server_->setScript(nullptr);
    server_->clearRequests();
    Settings::setCaFile(server_->caFile());
    DoniveraSDK::sharedInstance().setKEY("key-123");
  }
  void TearDown() override { Settings::reset(); }

  static Url at(const TestHttpsServer& server, std::string_view path) {
    return Url(server.url(path));
  }

  static TestHttpsServer* server_;
  testing::ConsoleCapture console_;
};

TestHttpsServer* RestApiTest::server_ = nullptr;

TEST_F(RestApiTest, EachOperationSendsItsMethodBodyAndExactlyTheApiHeaders) {
  // The operations differ in their parameters, and std::function hides that so one loop can check
  // them all alike.
  struct Case {
    const char* method;
    std::function<std::shared_ptr<JsonResponse>(const Url&)> call;
    std::string body;
    RequestType type;
  };
  const std::string donation =
      R"({"campaign_id": "c1", "currency": "EUR", "order_code": "o-1", "amount": 500})";
  const Case cases[] = {
      {"GET", [](const Url& u) { return RestApi::getJson(u, RequestType::GET_NGOS); }, "",
       RequestType::GET_NGOS},
      {"POST",
       [&](const Url& u) { return RestApi::postJson(u, donation, RequestType::ADD_DONATION); },
       donation, RequestType::ADD_DONATION},
      {"PUT", [](const Url& u) { return RestApi::putJson(u, "{}", RequestType::ADD_DONATION); },
       "{}", RequestType::ADD_DONATION},
      {"DELETE", [](const Url& u) { return RestApi::deleteJson(u, RequestType::CANCEL_DONATION); },
       "", RequestType::CANCEL_DONATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    server_->clearRequests();
    // The path holds an escaped slash on purpose. It must arrive as "%2F": decoding it would add a
    // path segment, and escaping it again would give "%252F".
    auto response = c.call(at(*server_, "/v3/donations/d%2F1?limit=10"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getType(), c.type);
    EXPECT_EQ(response->getStatus(), 200);
    EXPECT_EQ(response->getBody(), "{}");

    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/v3/donations/d%2F1?limit=10");
    EXPECT_EQ(r.body, c.body);
    // GET and DELETE carry a zero-length body, announced as such, with the JSON Content-Type.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
    // A multiset keeps repeated names, so a header sent twice fails the match below, just as an
    // extra or a missing one does.
    std::multiset<std::string> names;
    for (const auto& h : r.headers) {
      names.insert(h.first);
    }
    EXPECT_THAT(names, UnorderedElementsAre("Host", "Content-Type", "Accept", "Authorization",
                                            "Content-Length"));
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Authorization"), "key-123");
  }
}

TEST_F(RestApiTest, AuthorizationIsTheKeyAtSendTime) {
  RestApi::getJson(at(*server_, "/a"), RequestType::GET_NGOS);
  // Only the key changes between the two calls. The header must follow it, and the key must go out
  // as it stands, with no scheme word such as "Bearer" put in front by RestApi.
  DoniveraSDK::sharedInstance().setKEY("Bearer changed");
  RestApi::getJson(at(*server_, "/b"), RequestType::GET_NGOS);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].header("Authorization"), "key-123");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer changed");
}

TEST_F(RestApiTest, StatusDecidesBetweenAnswerTextAndErrorDocument) {
  struct Case {
    int status;
    std::string answer;
    std::string stored;
  };
  // Only 200 and 201 keep the answer text, so 204 gives an error document although HTTP counts it
  // as a success. An empty 200 stays the empty text. In an error document the answer becomes a
  // JSON string and is escaped once more: a quote turns into \" and an already escaped \" turns
  // into \\\". In the last case the single byte FF becomes the three bytes EF BF BD.
  const Case cases[] = {
      {200, R"({"ngos":[]})", R"({"ngos":[]})"},
      {201, R"({"id":"d-1"})", R"({"id":"d-1"})"},
      {200, "", ""},
      {204, "", R"({"error_code": 204, "body": ""})"},
      {404, R"({"message":"x"})", R"({"error_code": 404, "body": "{\"message\":\"x\"}"})"},
      {500, "oops", R"({"error_code": 500, "body": "oops"})"},
      {401, "line1\nline2", R"({"error_code": 401, "body": "line1\nline2"})"},
      // Escaped quotes stay as they came, so a valid answer stays valid JSON.
      {200, R"({"a":"say \"hi\""})", R"({"a":"say \"hi\""})"},
      {400, R"({"a":"\"q\""})", R"({"error_code": 400, "body": "{\"a\":\"\\\"q\\\"\"}"})"},
      // Bytes that are not UTF-8 are replaced, never dropped.
      {200, "{\"n\":\"a\xff\"}", "{\"n\":\"a\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.answer);
    // The script refers to the loop's own case, so it is set anew in each round before the request
    // that uses it.
    server_->setScript([&](const auto&) { return Reply::json(c.status, c.answer); });
    auto response = RestApi::getJson(at(*server_, "/v3/ngos"), RequestType::GET_CAMPAIGNS);
    EXPECT_EQ(response->getBody(), c.stored);
    EXPECT_EQ(response->getStatus(), c.status);
    EXPECT_EQ(response->getType(), RequestType::GET_CAMPAIGNS);
  }
}

TEST_F(RestApiTest, BannerIsThreeLinesWithANoBreakSpace) {
  const auto url = at(*server_, "/v3/ngos?offset=0");
  RestApi::getJson(url, RequestType::GET_NGOS);
  RestApi::postJson(url, "{\"secret\":1}", RequestType::ADD_DONATION);
  EXPECT_THAT(
      console_.lines(),
      ElementsAre("-----\nREQUEST JSON. GET @\xC2\xA0" + url.absoluteString() + "\n----- ",
                  "-----\nREQUEST JSON. POST @\xC2\xA0" + url.absoluteString() + "\n----- "));
}

// Every way of getting no answer ends in the 408 document, with status 0 and the caller's type,
// and says why, and whether the request went out.
TEST_F(RestApiTest, NoAnswerGivesThe408DocumentWithItsReason) {
  auto refused = std::make_unique<TestHttpsServer>();
  const Url refusedUrl = at(*refused, "/v3/ngos");
  const std::string refusedHost = refused->hostPort();
  refused->stop();
  refused.reset();

  TestHttpsServer::Options otherCa;
  otherCa.certificates = TestCertificates::make();
  TestHttpsServer unknownCa(otherCa);

  TestHttpsServer::Options wrongName;
  wrongName.certificates = TestCertificates::make({"api.other.example"});
  TestHttpsServer misnamed(wrongName);

  server_->setScript([](const auto& r) {
    return r.target == "/reset" ? Reply::resetMidAnswer() : Reply::json(200, "{}");
  });

  const std::string plain = "http://" + server_->hostPort() + "/v3/ngos";
  struct Case {
    const char* what;
    Url url;
    std::string caFile;
    std::string message;
  };
  const Case cases[] = {
      {"refused connection", refusedUrl, server_->caFile(),
       "connection refused by " + refusedHost + kNotSent},
      {"unknown authority", at(unknownCa, "/v3/ngos"), server_->caFile(),
       "certificate not trusted for " + unknownCa.hostPort() + kNotSent},
      {"no anchor beyond the system store", at(unknownCa, "/v3/ngos"), "",
       "certificate not trusted for " + unknownCa.hostPort() + kNotSent},
      {"certificate for another name", at(misnamed, "/v3/ngos"), misnamed.caFile(),
       "certificate not trusted for " + misnamed.hostPort() + kNotSent},
      {"reset mid-answer", at(*server_, "/reset"), server_->caFile(),
       "connection to " + server_->hostPort() + " lost before the answer" + kMayHaveBeenDone},
      {"plain http", Url(plain), server_->caFile(),
       "the request cannot be sent to " + plain + kNotSent},
      {"not an address", Url("not a url"), server_->caFile(),
       std::string("the request cannot be sent to not a url") + kNotSent},
      {"empty address", Url(""), server_->caFile(),
       std::string("the request cannot be sent to an empty address") + kNotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings::setCaFile(c.caFile);
    auto response = RestApi::deleteJson(c.url, RequestType::CANCEL_DONATION);
    EXPECT_EQ(response->getBody(), noAnswerDocument(c.message));
    EXPECT_EQ(response->getStatus(), 0);
    EXPECT_EQ(response->getType(), RequestType::CANCEL_DONATION);
    EXPECT_EQ(response->getDelivery(), c.message.ends_with(kNotSent) ? RequestDelivery::notSent
                                                                     : RequestDelivery::unanswered);
    // The console has the reason too, with the transport's own detail.
    const auto lines = console_.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("REQUEST FAILED. DELETE @\xC2\xA0" + c.url.absoluteString() +
                                     ": " + c.message + " (",
                                 0),
              0U)
        << lines.back();
  }
  // The TLS failures never got as far as a request.
  EXPECT_EQ(unknownCa.requestCount(), 0U);
  EXPECT_EQ(misnamed.requestCount(), 0U);
}

// A CA file that cannot be used fails every request; the console says so once per file, naming
// the setting, while each request still carries the reason.
TEST_F(RestApiTest, AnUnusableCaFileIsReportedOnceNamingTheSetting) {
  const std::string missing = ::testing::TempDir() + "/missing-ca-" + std::to_string(getpid());
  const std::string empty = ::testing::TempDir() + "/empty-ca-" + std::to_string(getpid());
  std::fclose(std::fopen(empty.c_str(), "w"));
  for (const auto& [path, trouble] :
       {std::pair{missing, " does not exist"}, std::pair{empty, " holds no certificate"}}) {
    SCOPED_TRACE(path);
    Settings::setCaFile(path);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(RestApi::deleteJson(at(*server_, "/x"), RequestType::CANCEL_DONATION)->getBody(),
                noAnswerDocument("CA file " + path + trouble + kNotSent));
    }
    int reports = 0;
    for (const auto& line : console_.lines()) {
      if (line.rfind("Donivera: CA file " + path + trouble, 0) == 0) {
        ++reports;
        EXPECT_NE(line.find("DONIVERA_CA_FILE or Settings::setCaFile"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(reports, 1);
  }
  EXPECT_EQ(server_->requestCount(), 0U);
  std::remove(empty.c_str());
}

TEST_F(RestApiTest, StalledAnswerEndsWithinTheTimeOut) {
  server_->setScript([](const auto&) { return Reply::trickle(250ms); });
  const auto start = std::chrono::steady_clock::now();
  auto response = RestApi::getJson(at(*server_, "/slow"), RequestType::GET_NGOS);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A read says nothing of having been sent: it can be asked again.
  EXPECT_EQ(response->getBody(), noAnswerDocument("time-out after 5 s"));
  EXPECT_EQ(response->getStatus(), 0);
  EXPECT_EQ(response->getDelivery(), RequestDelivery::unanswered);
  // Bytes keep arriving, yet the 5-second limit covers the whole exchange: a limit that only
  // watched for silence would never end it. The margin is for slow (sanitizer) builds.
  EXPECT_LT(elapsed, 5s + 15s);
}

TEST_F(RestApiTest, SequentialRequestsReuseOneConnection) {
  // A new server has no earlier connections, so its counters start at zero and the count of 1
  // below is exact.
  TestHttpsServer fresh;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(RestApi::getJson(at(fresh, "/v3/ngos"), RequestType::GET_NGOS)->getStatus(), 200);
  }
  EXPECT_EQ(fresh.requestCount(), 100U);
  EXPECT_EQ(fresh.connectionsAccepted(), 1U);
}

TEST_F(RestApiTest, ConnectionClosedByTheServerDoesNotFailTheNextGet) {
  // The server drops the kept-alive connection as the second request arrives on it: the GET is
  // tried again on a new connection instead of reporting the failure.
  TestHttpsServer fresh;
  // Atomic because the script runs on the server's side while the test thread waits for its
  // answer.
  std::atomic<int> seen{0};
  fresh.setScript([&](const auto&) {
    // Request 1 gets its answer and leaves the connection open. Request 2 arrives on it and is
    // closed without an answer. Request 3 is the repeat of that GET on a new connection and gets
    // the answer. That makes 3 requests on 2 connections for 2 calls.
    return ++seen == 2 ? Reply::closeWithoutAnswer() : Reply::json(200, R"({"ok":1})");
  });
  const auto url = at(fresh, "/v3/ngos");
  EXPECT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getBody(), R"({"ok":1})");
  EXPECT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getBody(), R"({"ok":1})");
  EXPECT_EQ(fresh.requestCount(), 3U);
  EXPECT_EQ(fresh.connectionsAccepted(), 2U);
}

TEST_F(RestApiTest, GetsAfterTheServerClosedEveryIdleConnectionAllSucceed) {
  TestHttpsServer::Options shortKeepAlive;
  shortKeepAlive.keepAliveTimeout = 1s;
  TestHttpsServer idle(shortKeepAlive);
  constexpr int kConnections = 16;
  // Held until all 16 are in, so that they need 16 connections; released before their time-out.
  RequestGathering gathering([] { return std::size_t{kConnections}; }, 4s);
  idle.setScript([&](const auto&) { return gathering.hold(); });
  const auto url = at(idle, "/v3/ngos");
  std::latch start(kConnections);
  std::vector<std::thread> burst;
  for (int i = 0; i < kConnections; ++i) {
    burst.emplace_back([&] {
      start.arrive_and_wait();
      EXPECT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getStatus(), 200);
    });
  }
  for (auto& t : burst) {
    t.join();
  }
  ASSERT_EQ(idle.connectionsAccepted(), static_cast<std::size_t>(kConnections));

  std::this_thread::sleep_for(2500ms); // the server has closed all of them by now
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getStatus(), 200);
  }
}

// A donation or a cancel that reached the server and was cut off before the answer must not be
// sent again: the server would register it twice. So they never go on a connection that has
// carried an earlier request, where curl would replay them.
TEST_F(RestApiTest, SendingRequestCutOffBeforeTheAnswerReachesTheServerOnce) {
  TestHttpsServer fresh;
  fresh.setScript([](const auto& r) {
    return r.method == "GET" ? Reply::json(200, "{}") : Reply::resetWithoutAnswer();
  });
  const auto url = at(fresh, "/v3/donations/d-1");
  // Each GET leaves a kept-alive connection that the next request could take.
  ASSERT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getStatus(), 200);
  const std::string cutOff = noAnswerDocument("connection to " + fresh.hostPort() +
                                              " lost before the answer" + kMayHaveBeenDone);
  EXPECT_EQ(RestApi::postJson(url, R"({"amount": 1})", RequestType::ADD_DONATION)->getBody(),
            cutOff);
  ASSERT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getStatus(), 200);
  ASSERT_EQ(RestApi::getJson(url, RequestType::GET_NGOS)->getStatus(), 200);
  EXPECT_EQ(RestApi::deleteJson(url, RequestType::CANCEL_DONATION)->getBody(), cutOff);

  const auto requests = fresh.requests();
  std::vector<std::string> methods;
  std::set<std::size_t> used;
  for (const auto& r : requests) {
    methods.push_back(r.method);
    if (r.method != "GET") {
      EXPECT_EQ(used.count(r.connection), 0U) << r.method << " went on a reused connection";
    }
    used.insert(r.connection);
  }
  EXPECT_THAT(methods, ElementsAre("GET", "POST", "GET", "GET", "DELETE"));
  // Reuse still holds for the GETs. Each of the others closed the kept connection it replaced.
  ASSERT_EQ(requests.size(), 5U);
  EXPECT_EQ(requests[2].connection, requests[3].connection);
  EXPECT_EQ(fresh.connectionsAccepted(), 4U);
}

TEST_F(RestApiTest, TwoHundredThreadsAtOnceEachGetTheirOwnAnswer) {
  TestHttpsServer fresh;
  // The answer echoes the request's own target, so a body handed to the wrong thread shows up as a
  // wrong number.
  fresh.setScript(
      [](const auto& r) { return Reply::json(201, R"({"path":")" + r.target + "\"}"); });
  constexpr int kThreads = 200;
  std::latch start(kThreads);
  // Sized in advance so that each thread writes its own element without a lock. Growing the vector
  // from the threads would move the elements while others write to them.
  std::vector<std::string> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      bodies[i] =
          RestApi::postJson(at(fresh, "/n/" + std::to_string(i)), "{}", RequestType::ADD_DONATION)
              ->getBody();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // 200 requests with 200 different targets mean that none was lost and none was sent twice.
  std::set<std::string> targets;
  for (const auto& r : fresh.requests()) {
    targets.insert(r.target);
  }
  EXPECT_EQ(fresh.requestCount(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(targets.size(), static_cast<std::size_t>(kThreads));
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(bodies[i], R"({"path":"/n/)" + std::to_string(i) + "\"}");
  }
}

// A client standing in for the shared one, to see the request exactly as RestApi builds it.
class RecordingClient : public platform::HttpClient {
public:
  // Stores the request and answers 200 at once, so nothing touches the network and RestApi takes
  // its normal path.
  platform::HttpOutcome perform(platform::HttpRequest request) override {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    return platform::HttpOutcome{platform::HttpAnswer{200, "{}"}, {}};
  }
  std::mutex mutex;
  std::vector<platform::HttpRequest> requests;
};

TEST_F(RestApiTest, RequestIsBuiltInOrderWithTheTimeOutAndTheTrustAnchor) {
  auto recording = std::make_shared<RecordingClient>();
  // The client is shared by the whole process, so the previous one is kept and must be put back
  // for the tests that follow.
  auto previous = platform::replaceSharedHttpClient(recording);
  RestApi::postJson(Url("https://api.example/v3/donations"), "{\"n\":\"a\xff\"}",
                    RequestType::ADD_DONATION);
  // An empty key still goes out as an (empty) Authorization header.
  DoniveraSDK::sharedInstance().setKEY("");
  RestApi::getJson(Url("https://api.example/v3/ngos"), RequestType::GET_NGOS);
  // Put back before the assertions: a failing ASSERT leaves the test at once and would leave the
  // recorder in place.
  platform::replaceSharedHttpClient(previous);

  ASSERT_EQ(recording->requests.size(), 2U);
  EXPECT_EQ(recording->requests[1].headers.back(),
            (std::pair<std::string, std::string>("Authorization", "")));
  EXPECT_EQ(recording->requests[1].body, "");
  const auto& r = recording->requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://api.example/v3/donations");
  EXPECT_THAT(r.headers,
              ElementsAre(std::pair<std::string, std::string>("Content-Type",
                                                              "application/json; charset=UTF-8"),
                          std::pair<std::string, std::string>("Accept", "application/json"),
                          std::pair<std::string, std::string>("Authorization", "key-123")));
  // The invalid byte has already been replaced when the client receives the body, so the repair is
  // RestApi's work and not the client's.
  EXPECT_EQ(r.body, "{\"n\":\"a\xEF\xBF\xBD\"}");
  EXPECT_EQ(r.timeout, 5000ms);
  EXPECT_EQ(r.caFile, server_->caFile());
}

TEST_F(RestApiTest, RequestDuringShutdownEndsInThe408Document) {
  auto stopped = std::make_shared<platform::CurlHttpClient>();
  stopped->shutdown();
  auto previous = platform::replaceSharedHttpClient(stopped);
  auto response = RestApi::getJson(at(*server_, "/v3/ngos"), RequestType::GET_NGOS);
  platform::replaceSharedHttpClient(previous);
  EXPECT_EQ(response->getBody(), noAnswerDocument("the library is shutting down"));
  EXPECT_EQ(response->getDelivery(), RequestDelivery::notSent);
  EXPECT_EQ(server_->requestCount(), 0U);
}

// Runs the helper program, which sends requests that never finish and then leaves main() while
// they are in flight. It must exit normally, and promptly.
int runExitChild(const std::string& mode, TestHttpsServer& server, bool waitForArrival,
                 std::size_t requests) {
  server.clearRequests();
  // The child reads one end as its standard input and sees end of file once every write end is
  // closed.
  int toChild[2];
  if (pipe(toChild) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  // The child must not keep a copy of the write end, or its own copy would hold the pipe open and
  // it would wait forever.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  const std::string url = server.url("/slow");
  const std::string count = std::to_string(requests);
  // The order is the one the child expects: mode, address, CA file, count. The array holds only
  // pointers, so the address and the count live in named strings that last beyond the spawn; the
  // null pointer ends the list.
  std::vector<char*> argv = {
      const_cast<char*>(REST_API_EXIT_CHILD), const_cast<char*>(mode.c_str()),
      const_cast<char*>(url.c_str()),         const_cast<char*>(server.caFile().c_str()),
      const_cast<char*>(count.c_str()),       nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, REST_API_EXIT_CHILD, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  if (spawned != 0) {
    close(toChild[1]);
    return -1;
  }
  if (waitForArrival) {
    // A failed EXPECT lets the function go on, so the pipe is still closed and the child still
    // collected.
    EXPECT_TRUE(server.waitForRequests(requests, 20s));
  }
  // Closing the pipe tells the child to leave.
  close(toChild[1]);

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  // With WNOHANG the call returns 0 while the child is running, which lets the loop check the
  // deadline every 10 ms instead of blocking on a child that hangs.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // After the kill, a blocking wait collects the child so that it does not remain as a zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child hung at exit";
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  // A crash ends the child by a signal and has no exit code, so it is reported here rather than
  // mistaken for one.
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST_F(RestApiTest, ProcessExitWithRequestsInFlightNeitherCrashesNorHangs) {
  server_->setScript([](const auto&) { return Reply::trickle(100ms); });
  // Answers are trickling when main() returns.
  EXPECT_EQ(runExitChild("return", *server_, true, 8), 0);
  // exit() from another thread than main's.
  EXPECT_EQ(runExitChild("exit", *server_, true, 8), 0);
}

TEST_F(RestApiTest, ProcessExitWhileTheFirstRequestsStartNeitherCrashesNorHangs) {
  server_->setScript([](const auto&) { return Reply::trickle(100ms); });
  // exit() while requests are still reading the settings and setting up TLS.
  for (int i = 0; i < 3; ++i) {
    // Without waiting for arrivals, the pipe closes right after the spawn, so exit() races the
    // starting threads. The timing differs from run to run, hence several rounds.
    EXPECT_EQ(runExitChild("exit", *server_, false, 8), 0);
  }
}

} // namespace
} // namespace donivera
