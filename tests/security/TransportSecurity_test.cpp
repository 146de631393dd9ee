// SPDX-License-Identifier: Apache-2.0
// What an attacker on the path or in the data could try against the Donor API: identifiers that
// would address another resource, and servers that are not the one the host trusts. Through
// DonorAPI over real sockets; a refusal must reach onError, never a success operation.
#include "TlsIdentity.h"
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Settings.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PointLibrary.h"
#include "tests/support/RecordingDonorListener.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/TestCertificates.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace donivera {
namespace {

using sandbox::Options;
using sandbox::testing::TempDir;
using sandbox::testing::TestSandbox;
using testing::ConsoleCapture;
using testing::Delivery;
using testing::RecordingDonorListener;
using testing::SandboxSuite;

// Two fixtures send requests through DonorAPI to servers on the loopback address and read the
// outcome back from a recording listener. IdentifierEscaping shares one sandbox between its tests
// and compares the listener's answer with the request the sandbox journalled. NeverASuccess starts
// servers per test that present the wrong certificate, redirect, or speak plain HTTP, and checks
// both the error code and that no request got further than it should. Requests go out one at a
// time, each followed by one next(), so answers pair with calls by order. The library's settings
// are global, so both fixtures reset them in TearDown.
constexpr const char* kNgo = "ngo-aguaviva";
constexpr const char* kCampaign = "cmp-pozos-sahel";
constexpr const char* kNgoList = R"([{"id": "ngo-planted", "name": "Planted"}])";

void pointAt(const std::string& host, const std::string& caFile) {
  testing::pointLibraryAt(host, caFile, Options::kDefaultApiKey);
}

Options quickToStop() {
  Options options;
  options.keepAliveSeconds = 1;
  return options;
}

// Decodes %XX escapes; anything else is copied.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decodes in a single pass: "%252D" becomes "%2D" and is not decoded again. The bound lets an
    // escape end exactly at the end of the text, while a "%" with fewer than two characters after
    // it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
        std::isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Pairs an API with the listener it reports to. `listener` must stay declared before `api`,
// because members are initialised in that order and `api` is built from it.
class Deliveries {
public:
  std::shared_ptr<RecordingDonorListener> listener = std::make_shared<RecordingDonorListener>();
  std::shared_ptr<DonorAPI> api = std::make_shared<DonorAPI>(listener);

  // The first call passes 0 and returns the first recorded delivery, the second passes 1, and so
  // on. The count moves on even when the wait times out, so a call arriving late is not handed out
  // as the answer to the following request.
  Delivery next() { return listener->next(seen_++); }

private:
  std::size_t seen_ = 0;
};

class IdentifierEscaping : public SandboxSuite {
protected:
  static void SetUpTestSuite() { startSandbox(quickToStop()); }

  Deliveries d_;
};

// Each identifier is built around a real campaign: sent unescaped, it would fetch that campaign
// (a dot segment removed, a query or fragment cut off, an escape decoded) or split the request.
TEST_F(IdentifierEscaping, AnIdentifierIsOneSegmentAndNeverAnotherResource) {
  const std::string real = kCampaign;
  const std::string prefix = std::string("/v3/ngos/") + kNgo + "/campaigns/";
  const std::vector<std::string> ids = {
      "x/../" + real,
      real + "/",
      "..",
      ".",
      real + "?offset=0",
      real + "#top",
      "cmp-pozos%2Dsahel",
      "%",
      "100%",
      real + "\r\nX-Injected: 1",
      real + "\nGET /v3/ngos HTTP/1.1",
      "a/b?c#d%e\r\nf..g",
  };
  for (const auto& id : ids) {
    SCOPED_TRACE(::testing::PrintToString(id));
    d_.api->getCampaignDetails(kNgo, id);
    const Delivery answer = d_.next();
    // Must stop the test here on failure: a delivery for a success, or the blank one from a
    // time-out, has no error object for the next lines to read.
    ASSERT_EQ(answer.operation, "onError") << "the identifier reached the real campaign";
    EXPECT_EQ(answer.error->code, 404);
    EXPECT_EQ(answer.error->type, "not_found");

    const sandbox::Json last = lastRequest();
    for (const auto& [name, value] : last["headers"].items()) {
      EXPECT_NE(name, "X-Injected") << "a line break started a header of its own";
    }
    EXPECT_TRUE(last["query"].get<std::string>().empty());
    // The path as it went over the wire, before the sandbox decoded anything.
    const std::string raw = last.value("raw_path", std::string());
    // A starts-with check, and fatal because substr() below throws when the path is shorter than
    // the prefix.
    ASSERT_EQ(raw.rfind(prefix, 0), 0u) << raw;
    const std::string segment = raw.substr(prefix.size());
    EXPECT_EQ(segment.find_first_of("/?#\r\n"), std::string::npos) << raw;
    // Decoding once must give back exactly what the caller passed. For "cmp-pozos%2Dsahel" the
    // wire has to carry "%252D"; had the identifier gone out untouched, it would decode to the
    // real campaign's name and differ from `id`.
    EXPECT_EQ(percentDecoded(segment), id) << raw;
  }
}

// A donation id that climbs out of its segment must not cancel the donation it names.
TEST_F(IdentifierEscaping, ACancelWithAForgedIdLeavesTheDonationStanding) {
  d_.api->addDonation(Donation(kCampaign, "EUR", "order-forged-cancel", 300));
  const Delivery added = d_.next();
  ASSERT_EQ(added.operation, "onDonationAdded");
  const std::string id = added.donation->id;

  for (const std::string& forged : {"x/../" + id, id + "?x", id + "#x", id + "/"}) {
    SCOPED_TRACE(forged);
    d_.api->cancelDonation(forged);
    const Delivery refused = d_.next();
    ASSERT_EQ(refused.operation, "onError");
    EXPECT_EQ(refused.error->code, 404);
  }
  // The genuine id goes last: its success shows that the donation was still there to cancel after
  // the four refusals.
  d_.api->cancelDonation(id);
  const Delivery cancelled = d_.next();
  ASSERT_EQ(cancelled.operation, "onDonationCancelled") << "a forged id cancelled it first";
  EXPECT_EQ(cancelled.donation->id, id);
}

// A server of our own for the cases the sandbox does not play: plain HTTP, or HTTPS that answers
// every path with `answer`. Counts what it was asked.
class StandInServer {
public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Takes a ready-made server, such as an SSLServer, or creates a plain one when given none. The
  // constructor returns only when the server accepts connections, so a test can use host() at
  // once.
  explicit StandInServer(Answer answer, std::unique_ptr<httplib::Server> server = nullptr)
      : server_(server ? std::move(server) : std::make_unique<httplib::Server>()) {
    // Idle kept-alive connections are given up after a second, which limits how long the
    // destructor waits in join().
    server_->set_keep_alive_timeout(1);
    server_->Get(".*", [this, answer](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      answer(req, res);
    });
    server_->Post(".*", [this, answer](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      answer(req, res);
    });
    // Binding here, before the thread starts, makes the port known to the constructor; the thread
    // then only listens on it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() has an effect only on a running server, so a destructor that ran before this point
    // was reached could wait in join() for good.
    while (!server_->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~StandInServer() {
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because handlers count on the server's threads while the test reads from its own.
  std::atomic<int> requests_{0};
};

void answerNgos(const httplib::Request&, httplib::Response& res) {
  res.set_content(kNgoList, "application/json");
}

class NeverASuccess : public ::testing::Test {
protected:
  void TearDown() override { Settings::reset(); }

  // Every operation, each expected to end in onError with `code`: the status of a refused
  // redirect, or 408, the library's own "no answer came", whose message then opens with `why`
  // and which was never sent.
  void expectOnlyErrors(std::ptrdiff_t code, const std::string& why = "") {
    const std::vector<std::pair<RequestType, std::function<void(DonorAPI&)>>> calls = {
        {RequestType::GET_NGOS, [](DonorAPI& a) { a.getAvailableNGOs(); }},
        {RequestType::CAMPAIGN_DETAILS, [](DonorAPI& a) { a.getCampaignDetails(kNgo, kCampaign); }},
        {RequestType::ADD_DONATION,
         [](DonorAPI& a) { a.addDonation(Donation(kCampaign, "EUR", "order-refused", 100)); }},
    };
    for (const auto& [type, call] : calls) {
      SCOPED_TRACE(toString(type));
      call(*d_.api);
      const Delivery answer = d_.next();
      ASSERT_EQ(answer.operation, "onError");
      EXPECT_EQ(answer.type, type);
      EXPECT_EQ(answer.error->code, code);
      if (code != 408) {
        EXPECT_EQ(answer.error->delivery, RequestDelivery::answered);
        continue;
      }
      EXPECT_EQ(answer.error->message.rfind(why, 0), 0u) << answer.error->message;
      EXPECT_EQ(answer.error->delivery, RequestDelivery::notSent);
      if (type == RequestType::ADD_DONATION) {
        EXPECT_TRUE(answer.error->message.ends_with("; the request was not sent"))
            << answer.error->message;
      }
    }
  }

  ConsoleCapture console_;
  Deliveries d_;
};

TEST_F(NeverASuccess, AServerTheHostDoesNotTrust) {
  const auto other = testing::TestCertificates::make({"other.example"});
  Options named = quickToStop();
  named.certFile = other->certFile();
  named.keyFile = other->keyFile();
  TestSandbox wrongName(named);
  TestSandbox unknownCa(quickToStop());
  TestSandbox otherCa(quickToStop());

  const struct Case {
    const char* what;
    TestSandbox& sandbox;
    std::string caFile;
  } cases[] = {
      {"certificate for another host, its CA trusted", wrongName, other->caFile()},
      {"CA not given: only the system store", unknownCa, ""},
      {"another sandbox's CA", unknownCa, otherCa.caFile()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = "127.0.0.1:" + std::to_string(c.sandbox.port());
    pointAt(host, c.caFile);
    expectOnlyErrors(408, "certificate not trusted for " + host);
    EXPECT_TRUE(c.sandbox.server().journal().list(0).empty()) << "a request went out";
  }
}

TEST_F(NeverASuccess, ARedirectIsNotFollowed) {
  auto identity = sandbox::TlsIdentity::generate({});
  TempDir dir;
  const std::string ca = dir.file("ca.pem");
  FILE* out = std::fopen(ca.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(identity.caPem().c_str(), out);
  std::fclose(out);

  // The landing page answers what the client asked for, so that a followed redirect is a success.
  StandInServer plainLanding(answerNgos);
  // The handler captures these by reference, so they are declared before `redirector` and outlive
  // it. `status` and `location` change only between calls, when no request is being answered.
  std::atomic<int> landed{0};
  std::string location;
  int status = 302;
  StandInServer redirector(
      [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/landing", 0) == 0) {
          ++landed;
          answerNgos(req, res);
          return;
        }
        res.status = status;
        res.set_header("Location", location);
      },
      std::make_unique<httplib::SSLServer>(identity.certificate(), identity.privateKey()));
  pointAt(redirector.host(), ca);

  // 303 asks for a GET whatever the first method was, while 307 and 308 keep method and body. Five
  // codes, two targets and three operations make 30 calls, each of which must report the
  // redirect's own status.
  for (const int code : {301, 302, 303, 307, 308}) {
    for (const std::string& to : {"https://" + redirector.host() + "/landing/v3/ngos",
                                  "http://" + plainLanding.host() + "/v3/ngos"}) {
      SCOPED_TRACE(std::to_string(code) + " to " + to);
      status = code;
      location = to;
      expectOnlyErrors(code);
    }
  }
  // Checked apart from the errors, since a client could follow the redirect and still report a
  // failure.
  EXPECT_EQ(landed, 0);
  EXPECT_EQ(plainLanding.requests(), 0);
}

TEST_F(NeverASuccess, APlainHttpServer) {
  StandInServer plain(answerNgos);
  const std::string noTls = "no TLS connection with " + plain.host();
  for (const auto& [host, why] :
       {std::pair{plain.host(), noTls}, std::pair{"http://" + plain.host(), std::string()}}) {
    SCOPED_TRACE(host);
    pointAt(host, "");
    expectOnlyErrors(408, why);
  }
  EXPECT_EQ(plain.requests(), 0) << "a request went out in the clear";
}

} // namespace
} // namespace donivera
