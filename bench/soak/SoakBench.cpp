// SPDX-License-Identifier: Apache-2.0
// A long run of DonorAPI against a donivera-sandbox child with faults mixed in: every call must
// end in exactly one listener call, and every POST must reach the sandbox exactly once. Prints the
// figures of the run: deliveries, POSTs seen by the sandbox, resident memory, threads and file
// descriptors after warm-up and at the end.
//
// Usage: soak_bench [requests] [in flight] [one fault per N requests] [huge body bytes, 0: none]
//        (defaults 100000 32 20 8388608)
//        soak_bench --smoke   (3000 requests; the CTest run)
// Exit status 1 when a call was lost or delivered twice, or a POST reached the sandbox other than
// once; memory, threads and descriptors are figures only.
#include "JournalWatcher.h"
#include "ProcessFigures.h"
#include "SandboxAdmin.h"
#include "SandboxProcess.h"
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using donivera::bench::openFileDescriptors;
using donivera::bench::processStatusField;

constexpr const char* kNgo = "ngo-aguaviva";
constexpr const char* kCampaign = "cmp-pozos-sahel";
constexpr const char* kCurrency = "EUR";

// One of each kind the sandbox plans, taken in turn. Stalls run past the client's 5 s time-out;
// the huge body is 8 MiB unless told otherwise, so that a long run does not spend its time
// copying padding.
std::vector<std::string> faultPlan(std::size_t hugeBytes) {
  std::vector<std::string> plan = {
      R"({"kind": "latency", "ms": 200, "count": 1})",
      R"({"kind": "stall", "ms": 6000, "count": 1})",
      R"({"kind": "status", "status": 503, "count": 1})",
      R"({"kind": "status", "status": 500, "body": "<html>oops</html>", "content_type": "text/html", "count": 1})",
      R"({"kind": "reset", "bytes": 16, "count": 1})",
      R"({"kind": "trickle", "bytes": 512, "ms": 1, "count": 1})",
      R"({"kind": "non_json", "count": 1})",
      R"({"kind": "non_utf8", "count": 1})",
      R"({"kind": "close", "count": 1})",
  };
  if (hugeBytes > 0) {
    plan.push_back(R"({"kind": "huge", "count": 1, "bytes": )" + std::to_string(hugeBytes) + "}");
  }
  return plan;
}

struct Snapshot {
  long threads = 0;
  long fds = 0;
  long sockets = 0;
  long rssKb = 0;
  long allocated = 0;
};

Snapshot snapshot() {
  Snapshot s;
  s.threads = processStatusField("Threads:");
  s.fds = openFileDescriptors(&s.sockets);
  s.rssKb = processStatusField("VmRSS:");
  s.allocated = donivera::bench::allocatedBytes();
  return s;
}

// Idle background threads leave after 5 s; waits that out, then for the count to hold still.
Snapshot settled() {
  std::this_thread::sleep_for(6s);
  long last = processStatusField("Threads:");
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(250ms);
    const long now = processStatusField("Threads:");
    if (now == last) {
      break;
    }
    last = now;
  }
  return snapshot();
}

// What happened to every call, by its number. Each call has a client and a listener of its own,
// so that a delivery names its call without looking at the answer.
class Ledger {
public:
  explicit Ledger(std::size_t calls) : deliveries_(calls) {}

  void delivered(std::size_t call, bool ok) {
    const int before = deliveries_[call].fetch_add(1);
    std::lock_guard lock(mutex_);
    ++(ok ? successes_ : errors_);
    if (before == 0) {
      ++finished_;
    }
    changed_.notify_all();
  }

  // Waits until every call up to `calls` is delivered, or nothing has arrived for `quiet`.
  bool waitFor(std::size_t calls, std::chrono::seconds quiet) {
    std::unique_lock lock(mutex_);
    std::size_t seen = finished_;
    while (finished_ < calls) {
      if (!changed_.wait_for(lock, quiet, [&] { return finished_ != seen; })) {
        return false;
      }
      seen = finished_;
    }
    return true;
  }

  std::size_t lost(std::size_t calls) const {
    return static_cast<std::size_t>(std::count_if(deliveries_.begin(), deliveries_.begin() + calls,
                                                  [](const auto& n) { return n.load() == 0; }));
  }
  std::size_t doubled(std::size_t calls) const {
    return static_cast<std::size_t>(std::count_if(deliveries_.begin(), deliveries_.begin() + calls,
                                                  [](const auto& n) { return n.load() > 1; }));
  }
  std::size_t successes() {
    std::lock_guard lock(mutex_);
    return successes_;
  }
  std::size_t errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

private:
  std::vector<std::atomic<int>> deliveries_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t finished_ = 0;
  std::size_t successes_ = 0;
  std::size_t errors_ = 0;
};

class Soak;

// The listener of one call: tells the soak which call ended and how.
class CallListener : public donivera::DonorListener {
public:
  CallListener(Soak& soak, std::size_t call) : soak_(soak), call_(call) {}

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>>) override { done(true); }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>>,
                           std::ptrdiff_t) override {
    done(true);
  }
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign>) override { done(true); }
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse> donation) override;
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse>) override { done(true); }
  void onCertificateReceived(std::string) override { done(true); }
  void onError(std::shared_ptr<donivera::ErrorBody>, donivera::RequestType) override {
    done(false);
  }

private:
  void done(bool ok);

  Soak& soak_;
  std::size_t call_;
};

// Keeps `inFlight` calls going; each delivery issues the next call from the delivering thread,
// as a host that chains requests does.
class Soak {
public:
  // The bookkeeping stays the same size, so that the allocated figure is the library's.
  static constexpr std::size_t kStandingKept = 1000;

  Soak(std::size_t calls, std::size_t inFlight)
      : ledger_(calls), inFlight_(inFlight), isPost_(calls) {}

  // Runs calls [first, last) and waits for them.
  bool run(std::size_t first, std::size_t last) {
    next_ = first;
    last_ = last;
    for (std::size_t i = 0; i < inFlight_; ++i) {
      issue();
    }
    return ledger_.waitFor(last, 30s);
  }

  void delivered(std::size_t call, bool ok) {
    ledger_.delivered(call, ok);
    issue();
  }
  void donationAdded(const std::string& id) {
    std::lock_guard lock(mutex_);
    standing_.push_back(id);
    if (standing_.size() > kStandingKept) {
      standing_.pop_front();
    }
  }

  Ledger& ledger() { return ledger_; }
  std::size_t issued() const { return next_.load(); }
  // Whether call `n` was a POST; its marker (order code or document number) is "soak-n".
  bool isPost(std::size_t call) const { return isPost_[call] != 0; }

private:
  void issue() {
    const std::size_t call = next_.fetch_add(1);
    if (call >= last_) {
      next_ = last_.load();
      return;
    }
    auto api = std::make_shared<donivera::DonorAPI>(std::make_shared<CallListener>(*this, call));
    const std::string marker = "soak-" + std::to_string(call);
    switch (call % 10) {
    case 0:
    case 1:
    case 2:
      api->getAvailableNGOs(0, static_cast<std::ptrdiff_t>(1 + call % 5));
      break;
    case 3:
    case 4:
      api->getAvailableCampaigns(kNgo, 0, 5);
      break;
    case 5:
      api->getCampaignDetails(kNgo, kCampaign);
      break;
    case 6:
    case 7:
      isPost_[call] = 1;
      api->addDonation(donivera::Donation(kCampaign, kCurrency, marker, 100));
      break;
    case 8: {
      donivera::DonorInfo donor;
      donor.donation_id = latestStanding();
      donor.donor_name = "Soak";
      donor.donor_lastname = "Run";
      donor.donor_documentNumber = marker;
      donor.donor_email = "soak@example.org";
      isPost_[call] = 1;
      api->requestCertificate(donor);
      break;
    }
    default:
      api->cancelDonation(takeStanding());
      break;
    }
  }

  std::string latestStanding() {
    std::lock_guard lock(mutex_);
    return standing_.empty() ? "don_none" : standing_.back();
  }
  std::string takeStanding() {
    std::lock_guard lock(mutex_);
    if (standing_.empty()) {
      return "don_none";
    }
    std::string id = std::move(standing_.front());
    standing_.pop_front();
    return id;
  }

  Ledger ledger_;
  const std::size_t inFlight_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> last_{0};
  std::mutex mutex_;
  std::deque<std::string> standing_;
  std::vector<char> isPost_; // each written by the call's own issuer, read after the run
};

void CallListener::onDonationAdded(std::shared_ptr<donivera::DonationResponse> donation) {
  if (donation && !donation->id.empty()) {
    soak_.donationAdded(donation->id);
  }
  done(true);
}

void CallListener::done(bool ok) {
  soak_.delivered(call_, ok);
}

// Installs one fault per `every` calls issued and reads the sandbox's request journal as it
// grows, counting each POST by its marker.
class Watcher {
public:
  Watcher(donivera::bench::SandboxAdmin& admin, const Soak& soak, std::size_t calls,
          std::size_t every, std::vector<std::string> faults)
      : admin_(admin), soak_(soak), every_(every), faults_(std::move(faults)), posts_(calls),
        journal_(admin, [this](const nlohmann::json& e) { count(e); }) {}

  void start() {
    journal_.start(5ms, 5ms, [this] { plantFaults(); });
  }
  void stop() { journal_.stop(); }
  void faultsOn(bool on) { faultsOn_ = on; }

  std::size_t faultsPlanted() const { return planted_; }
  bool journalGap() const { return journal_.journalGap(); }
  std::size_t requestsSeen() const { return seen_; }
  // How often the sandbox received the POST of call `n`.
  int postsSeen(std::size_t call) const { return posts_[call]; }

private:
  void plantFaults() {
    if (!faultsOn_ || every_ == 0) {
      return;
    }
    if (!counting_) {
      counting_ = true;
      from_ = soak_.issued();
    }
    while ((planted_ + 1) * every_ <= soak_.issued() - from_) {
      std::string body;
      const std::string& fault = faults_[planted_ % faults_.size()];
      if (admin_.post("/_sandbox/faults", fault, body) != 201) {
        std::fprintf(stderr, "soak_bench: the sandbox refused a fault: %s\n", body.c_str());
      }
      ++planted_;
    }
  }

  void count(const nlohmann::json& e) {
    ++seen_;
    if (e.value("method", std::string()) != "POST") {
      return;
    }
    const auto sent = nlohmann::json::parse(e.value("body", std::string()), nullptr, false);
    if (!sent.is_object()) {
      return;
    }
    for (const char* member : {"order_code", "donor_documentNumber"}) {
      if (sent.contains(member) && sent[member].is_string()) {
        const std::string marker = sent[member].get<std::string>();
        if (marker.rfind("soak-", 0) != 0) {
          continue;
        }
        const std::size_t call = std::strtoul(marker.c_str() + 5, nullptr, 10);
        if (call < posts_.size()) {
          ++posts_[call];
        }
      }
    }
  }

  donivera::bench::SandboxAdmin& admin_;
  const Soak& soak_;
  const std::size_t every_;
  const std::vector<std::string> faults_;
  std::atomic<bool> faultsOn_{false};
  bool counting_ = false;
  std::size_t from_ = 0;
  std::atomic<std::size_t> planted_{0};
  std::size_t seen_ = 0;
  std::vector<int> posts_;
  donivera::bench::JournalWatcher journal_; // last: its thread uses the members above
};

void printSnapshot(const char* when, const Snapshot& s) {
  std::printf("%-16s threads %3ld   file descriptors %4ld (sockets %3ld)   resident %7.1f MiB   "
              "allocated %7.1f MiB\n",
              when, s.threads, s.fds, s.sockets, s.rssKb / 1024.0, s.allocated / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const auto arg = [&](int i, std::size_t fallback) {
    return !smoke && argc > i ? static_cast<std::size_t>(std::max(1L, std::atol(argv[i])))
                              : fallback;
  };
  const std::size_t total = arg(1, smoke ? 3000 : 100000);
  const std::size_t inFlight = arg(2, 32);
  const std::size_t every = arg(3, 20);
  const std::size_t hugeBytes = !smoke && argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8u << 20;
  const std::size_t warmUp = std::max<std::size_t>(total / 20, inFlight * 4);

  // The journal holds the whole run, retries of GETs on closed connections included, so the
  // count of each POST never depends on the watcher reading before old entries go: on a loaded
  // machine it can fall behind by more than any fixed window.
  const std::size_t journal = 2 * (warmUp + total) + 1000;
  donivera::bench::SandboxProcess sandbox;
  const std::string host = sandbox.startForLibrary(
      "soak_bench", DONIVERA_SANDBOX_EXE, {"--quiet", "--journal", std::to_string(journal)});
  if (host.empty()) {
    return 1;
  }
  // Two console lines per delivery would be most of the run's output and time.
  std::atomic<std::size_t> consoleLines{0};
  donivera::setDiagnosticsSink([&](std::string_view) { ++consoleLines; });

  std::printf("soak_bench: %zu calls through DonorAPI (after %zu to warm up), %zu in flight, one "
              "fault per %zu calls, against donivera-sandbox at %s\n",
              total, warmUp, inFlight, every, host.c_str());
  std::fflush(stdout);

  donivera::bench::SandboxAdmin admin(host, sandbox.caFile());
  Soak soak(warmUp + total, inFlight);
  Watcher watcher(admin, soak, warmUp + total, every, faultPlan(hugeBytes));
  // Faults from the first call, so that the warm-up already meets every kind of answer.
  watcher.faultsOn(true);
  watcher.start();

  const Snapshot atStart = snapshot();
  printSnapshot("at the start", atStart);
  const bool warmed = soak.run(0, warmUp);
  const Snapshot afterWarmUp = settled();
  printSnapshot("after warm-up", afterWarmUp);
  std::fflush(stdout);

  const auto soakStarted = Clock::now();
  // Progress every tenth, so that a long run shows it is moving.
  std::thread progress([&] {
    std::size_t shown = 0;
    while (shown < 10) {
      std::this_thread::sleep_for(200ms);
      const std::size_t done = soak.issued() - warmUp;
      while (shown < 10 && done >= (shown + 1) * total / 10) {
        ++shown;
        std::printf("  %3zu%%  %zu calls issued, %.0f s\n", shown * 10, done,
                    std::chrono::duration<double>(Clock::now() - soakStarted).count());
        std::fflush(stdout);
      }
      if (soak.issued() >= warmUp + total) {
        break;
      }
    }
  });
  const bool finished = soak.run(warmUp, warmUp + total);
  progress.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - soakStarted).count();
  watcher.faultsOn(false);
  std::this_thread::sleep_for(500ms); // room for a late second delivery to show
  const Snapshot atEnd = settled();
  watcher.stop();

  Ledger& ledger = soak.ledger();
  const std::size_t calls = warmUp + total;
  const std::size_t lost = ledger.lost(calls);
  const std::size_t doubled = ledger.doubled(calls);
  std::size_t postsMissing = 0;
  std::size_t postsRepeated = 0;
  std::size_t posts = 0;
  for (std::size_t call = 0; call < calls; ++call) {
    if (soak.isPost(call)) {
      ++posts;
      postsMissing += watcher.postsSeen(call) == 0;
      postsRepeated += watcher.postsSeen(call) > 1;
    }
  }

  printSnapshot("at the end", atEnd);
  std::printf("\n%.1f s for %zu calls (%.0f calls/s, stalls included), %zu faults planted, "
              "%zu console lines\n",
              seconds, total, total / seconds, watcher.faultsPlanted(), consoleLines.load());
  std::printf("deliveries        %zu successes, %zu errors; lost %zu, delivered twice %zu%s\n",
              ledger.successes(), ledger.errors(), lost, doubled,
              warmed && finished ? "" : " (the run stopped waiting: nothing arrived for 30 s)");
  std::printf("POSTs             %zu sent; reached the sandbox once %zu, never %zu, more than "
              "once %zu%s\n",
              posts, posts - postsMissing - postsRepeated, postsMissing, postsRepeated,
              watcher.journalGap() ? " (journal read too late: some entries were gone)" : "");
  const double rssChange = 100.0 * (atEnd.rssKb - afterWarmUp.rssKb) / afterWarmUp.rssKb;
  std::printf("resident memory   %+.1f%% at the end against after warm-up (aim: within 10%%); "
              "allocated %+.1f MiB\n",
              rssChange, (atEnd.allocated - afterWarmUp.allocated) / 1048576.0);
  std::printf("resident memory   %.1f MiB at the start, %.1f MiB at the end (%+.1f MiB)\n",
              atStart.rssKb / 1024.0, atEnd.rssKb / 1024.0, (atEnd.rssKb - atStart.rssKb) / 1024.0);
  std::printf("threads           %+ld (aim: 0)   file descriptors %+ld (aim: 0), of which "
              "kept-alive sockets %+ld\n",
              atEnd.threads - afterWarmUp.threads, atEnd.fds - afterWarmUp.fds,
              atEnd.sockets - afterWarmUp.sockets);

  const bool correct =
      lost == 0 && doubled == 0 && postsMissing == 0 && postsRepeated == 0 && !watcher.journalGap();
  std::printf("%s\n", correct ? "every call delivered once, every POST received once"
                              : "FAILED: a call was lost or doubled, or a POST not received once");
  std::fflush(stdout);
  donivera::setDiagnosticsSink({});
  return correct ? 0 : 1;
}
