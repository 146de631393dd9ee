// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the built sandbox program as a separate process and checks what a shell or a host would see
// of it: printed settings, exit codes, log lines, files left behind and what survives a kill.
// Child owns the process and its two pipes. The tests that need a serving sandbox read its output
// up to "ready", which comes after the port, and then connect or signal it. Reading a pipe to its
// end waits for the child to exit, so a serving child must be stopped first. The TlsIdentity tests
// at the end start no process.
extern char** environ;

namespace donivera::sandbox::testing {
namespace {

/// The real program as a child, its output on pipes.
class Child {
public:
  explicit Child(std::vector<std::string> args) {
    // By convention the program's own path comes first; the same string is also the path to spawn.
    args.insert(args.begin(), DONIVERA_SANDBOX_EXE);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These run in the child before the program starts: the write ends become its standard output
    // and error, and the read ends, which belong to the parent, are closed there.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::vector<char*> argv;
    for (auto& a : args) {
      // The pointers lead into the strings of args, so args must not change between here and the
      // spawn.
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its copies of the write ends; while one stays open, a read here
    // would never see the end of the output, even after the child has gone.
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    errFd_ = err[0];
  }
  ~Child() {
    // A child already reaped has pid_ at -1. The check matters, because kill() with -1 would
    // signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) {
      fclose(out_);
    }
    close(errFd_);
  }

  /// The next line of standard output, or nothing at its end.
  std::optional<std::string> line() {
    char buf[4096];
    // A line longer than the buffer comes back in pieces of at most 4095 characters.
    if (fgets(buf, sizeof buf, out_) == nullptr) {
      return std::nullopt;
    }
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') {
      s.pop_back();
    }
    return s;
  }

  /// Sends a signal and returns the exit status once the child is gone.
  int stop(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // For a child that ends by itself, as after a refused start; on one that is still serving this
  // blocks.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // Reads until every write end is closed, which in these tests means until the child has exited.
  std::string stderrText() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(errFd_, buf, sizeof buf)) > 0) {
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
  }

  std::string stdoutRest() {
    std::string all;
    while (auto l = line()) {
      all += *l + "\n";
    }
    return all;
  }

private:
  // -1 before the spawn and again once the child has been reaped.
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int errFd_ = -1;
};

TEST(SandboxProcessTest, PrintsTheSettingsServesAndStopsOnSignal) {
  TempDir dir;
  // Port 0 lets the system pick a free port, so parallel test runs do not collide; the real number
  // is read from the export lines.
  Child child({"--port", "0", "--ca-out", dir.file("ca.pem"), "--write-keys", dir.file("keys"),
               "--api-key", "process-key", "--widget-id", "process-widget"});
  std::map<std::string, std::string> exports;
  bool ready = false;
  while (auto l = child.line()) {
    if (*l == "ready") {
      ready = true;
      break;
    }
    ASSERT_EQ(l->rfind("export ", 0), 0u) << *l;
    auto eq = l->find('=');
    // "export " takes 7 characters, so the name runs from there to the equals sign: in "export
    // A=b" the sign is at 8, the name is "A" and the value "b".
    exports[l->substr(7, eq - 7)] = l->substr(eq + 1);
  }
  ASSERT_TRUE(ready);
  const std::string host = exports["DONIVERA_SANDBOX_API_HOST"];
  ASSERT_EQ(host.rfind("localhost:", 0), 0u);
  EXPECT_EQ(exports["DONIVERA_API_HOST"], host);
  EXPECT_EQ(exports["DONIVERA_WIDGET_HOST"], host);
  // The path is printed in single quotes so that a shell can evaluate the line whatever the path
  // holds.
  EXPECT_EQ(exports["DONIVERA_CA_FILE"], "'" + dir.file("ca.pem") + "'");
  // "localhost:" is 10 characters long; the port follows.
  int port = std::stoi(host.substr(10));

  std::ifstream plist(dir.file("keys/ApiKeys.plist"));
  std::stringstream keys;
  keys << plist.rdbuf();
  EXPECT_NE(keys.str().find("<key>API_KEY</key>\n  <string>process-key</string>"),
            std::string::npos);
  EXPECT_NE(keys.str().find("<key>WIDGET_ID</key>\n  <string>process-widget</string>"),
            std::string::npos);

  {
    // By name, as a host would: the certificate must cover localhost.
    httplib::SSLClient cli("localhost", port);
    cli.set_ca_cert_path(dir.file("ca.pem").c_str());
    cli.enable_server_certificate_verification(true);
    auto res = cli.Get("/v3/ngos", {{"Authorization", "process-key"}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(cli.Get("/v3/ngos", {{"Authorization", "not-this-one"}})->status, 401);
    // "%0A" decodes to a line break. Written to the log as it is, it would begin a second line
    // that looks like a request of its own; the log check below expects a "?" in its place.
    EXPECT_EQ(cli.Get("/v3/x%0Aforged 200", {{"Authorization", "process-key"}})->status, 404);
    EXPECT_EQ(cli.Get("/widget/sdk/initial.html?wid=process-widget&lang=ENG&cur=EUR&car=5")
                  ->body.find("id=\"add\" disabled"),
              std::string::npos);
    // Refused before any route sees them, and still one line each.
    EXPECT_EQ(cli.Post("/v3/donations", std::string(2 << 20, 'x'), "application/json")->status,
              413);
    bool closed = false;
    rawExchange(port, "NONSENSE\r\n\r\n", 2, closed);
    httplib::Headers many;
    for (int i = 0; i < 200; ++i) {
      many.emplace("X-Many-" + std::to_string(i), "v");
    }
    EXPECT_EQ(cli.Post("/v3/donations", many, "{}", "application/json")->status, 431);
  }

  int status = child.stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read after the stop, so the pipe has an end and the log is complete.
  std::string log = child.stderrText();
  EXPECT_NE(log.find("GET /v3/ngos 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /v3/ngos 401 "), std::string::npos) << log;
  EXPECT_EQ(log.find("process-key"), std::string::npos) << "the key is never logged";
  EXPECT_EQ(log.find("not-this-one"), std::string::npos);
  EXPECT_EQ(log.find("lang=ENG"), std::string::npos) << "queries may hold donor data";
  EXPECT_NE(log.find("GET /v3/x?forged 200 404 "), std::string::npos) << "[" << log << "]";
  // The broken request line is answered once and the connection closed after it.
  for (const char* refused :
       {"POST /v3/donations 413 ", "NONSENSE - 400 ", "POST /v3/donations 431 "}) {
    EXPECT_NE(log.find(refused), std::string::npos) << refused << " in [" << log << "]";
  }
  EXPECT_EQ(log.find("\nforged"), std::string::npos);
}

// Reads the export lines up to "ready" and returns the port; 0 when the child never got ready.
int waitReady(Child& child) {
  int port = 0;
  while (auto l = child.line()) {
    if (*l == "ready") {
      return port;
    }
    const std::string host = "export DONIVERA_SANDBOX_API_HOST=localhost:";
    if (l->rfind(host, 0) == 0) {
      port = std::stoi(l->substr(host.size()));
    }
  }
  return 0;
}

TEST(SandboxProcessTest, StopsOnInterruptAndLeavesNothingInTheTemporaryFolder) {
  TempDir tmp;
  const char* before = std::getenv("TMPDIR");
  // Copied before setenv(), which may invalidate the pointer getenv() gave.
  std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  Child child({"--quiet"});
  // The child took its copy of the environment at the spawn, so this process can have its own
  // value back at once.
  before != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_NE(waitReady(child), 0);
  EXPECT_FALSE(std::filesystem::is_empty(tmp.path())) << "the CA goes there without --ca-out";
  int status = child.stop(SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SandboxProcessTest, ASecondSandboxOnTheSameStateFileRefusesToStart) {
  TempDir dir;
  // Each sandbox gets its own CA file, which leaves the state file as the one thing they share and
  // the reason for the refusal.
  Child first({"--quiet", "--ca-out", dir.file("ca1.pem"), "--state", dir.file("state.db")});
  ASSERT_NE(waitReady(first), 0);
  Child second({"--quiet", "--ca-out", dir.file("ca2.pem"), "--state", dir.file("state.db")});
  // Returns once the second program has exited, so a sandbox that wrongly started serving would
  // hang the test here.
  std::string out = second.stdoutRest();
  int status = second.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(second.stderrText().find("is in use by another sandbox"), std::string::npos);
  EXPECT_EQ(out.find("ready"), std::string::npos);
  first.stop(SIGTERM);
}

// SIGKILL in the middle of a burst: every donation that was answered 201 is in the file, and
// the counters a restart shows follow from what is there.
TEST(SandboxProcessTest, AKillDuringABurstLosesNoAcknowledgedDonation) {
  TempDir dir;
  const std::string state = dir.file("state.db");
  Child child({"--quiet", "--ca-out", dir.file("ca.pem"), "--state", state});
  int port = waitReady(child);
  ASSERT_NE(port, 0);
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<bool> go{true};
  std::vector<std::thread> senders;
  // One sender on a kept-alive connection: concurrent POSTs make ThreadSanitizer report a race
  // inside the uninstrumented httplib library of a sanitizer-built child, which is not ours.
  {
    const int t = 0;
    senders.emplace_back([&, t] {
      httplib::SSLClient cli("localhost", port);
      cli.set_ca_cert_path(dir.file("ca.pem").c_str());
      cli.enable_server_certificate_verification(true);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      for (int i = 0; go; ++i) {
        auto res = cli.Post("/v3/donations", {{"Authorization", Options::kDefaultApiKey}},
                            donationBody("cmp-pozos-sahel", "EUR",
                                         "k" + std::to_string(t) + "-" + std::to_string(i), 100),
                            "application/json");
        // The kill cuts the connection, and the failed request is what normally ends this thread.
        if (!res) {
          return;
        }
        if (res->status == 201) {
          std::lock_guard lock(mutex);
          acknowledged.push_back(Json::parse(res->body)["id"]);
        }
      }
    });
  }
  // Mid-burst, however fast this build is: after a hundred answers, with the senders still going.
  auto waited = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
    {
      std::lock_guard lock(mutex);
      if (acknowledged.size() >= 100) {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Killed before go is cleared, so that the sender is still posting when the signal arrives.
  child.stop(SIGKILL);
  go = false;
  for (auto& s : senders) {
    s.join();
  }
  // Checked after the join: a failed ASSERT leaves the test at once, and destroying a thread that
  // was not joined would end the whole test program.
  ASSERT_GE(acknowledged.size(), 100u);

  std::set<std::string> stored;
  {
    // The block closes the file before the restarted sandbox opens it, as a state file in use is
    // refused.
    StateFile file(state);
    for (const auto& d : file.load().donations) {
      stored.insert(d.id);
    }
  }
  // Checked in one direction: a donation may have been stored just before the kill cut off its
  // answer, so the file can hold more ids than were acknowledged.
  for (const auto& id : acknowledged) {
    EXPECT_EQ(stored.count(id), 1u) << id;
  }
  Options opts;
  opts.stateFile = state;
  TestSandbox restarted(opts);
  TestSandbox seedOnly;
  auto donors = [](TestSandbox& sb) {
    return parse(sb.get("/v3/ngos/ngo-aguaviva/campaigns/cmp-pozos-sahel"))["counters"][0]["donors"]
        .get<std::size_t>();
  };
  // Compared with what was stored, not with what was acknowledged. With 10 donors in the seed data
  // and 101 donations in the file, the restart must show 111.
  EXPECT_EQ(donors(restarted), donors(seedOnly) + stored.size());
}

TEST(SandboxProcessTest, BadCommandLinesSayWhyAndExit) {
  TempDir dir;
  // Valid JSON of the wrong shape, so the failure comes from reading the catalogue and not from
  // parsing. The temporary stream closes the file at the end of this statement.
  std::ofstream(dir.file("bad.json")) << "{\"ngos\": 5}";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  // Exit code 2 marks a command line that is wrong in itself, 1 an option whose content could not
  // be used, and 0 the help text.
  for (const Case& c : std::vector<Case>{{{"--help"}, 0, "usage:"},
                                         {{"--port", "70000"}, 2, "--port"},
                                         {{"--port"}, 2, "--port"},
                                         {{"--frobnicate", "1"}, 2, "unknown option"},
                                         {{"--cert", "x.pem"}, 2, "--cert and --key"},
                                         {{"--threads", "0"}, 2, "--threads"},
                                         {{"--peer-connections", "0"}, 2, "--peer-connections"},
                                         {{"--journal", "0"}, 2, "--journal"},
                                         {{"--data", dir.file("bad.json")}, 1, "catalogue"},
                                         {{"--data", dir.file("missing.json")}, 1, "cannot read"},
                                         {{"--fault", "{\"kind\":\"x\"}"}, 1, "--fault"}}) {
    Child child(c.args);
    std::string out = child.stdoutRest();
    std::string err = child.stderrText();
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.args[0];
    // Both streams are searched together, so a case does not depend on which of them carries the
    // message.
    EXPECT_NE((out + err).find(c.says), std::string::npos) << c.args[0] << ": " << out << err;
    EXPECT_EQ(out.find("ready"), std::string::npos);
  }
}

// The certificate names and the chain, checked without a network.
TEST(TlsIdentityTest, TheServerCertificateCoversEveryNameAndChainsToTheCa) {
  auto id = TlsIdentity::generate({"api.sandbox.test", "10.9.8.7", "::2"});
  X509* cert = id.certificate();
  for (const char* name : {"localhost", "api.sandbox.test"}) {
    EXPECT_EQ(X509_check_host(cert, name, 0, 0, nullptr), 1) << name;
  }
  // OpenSSL gives 1 for a match, 0 for none and a negative number on error, hence the comparison
  // with 1.
  EXPECT_NE(X509_check_host(cert, "other.test", 0, 0, nullptr), 1);
  for (const char* ip : {"127.0.0.1", "::1", "10.9.8.7", "::2"}) {
    EXPECT_EQ(X509_check_ip_asc(cert, ip, 0), 1) << ip;
  }
  EXPECT_NE(X509_check_ip_asc(cert, "10.9.8.8", 0), 1);

  BIO* bio = BIO_new_mem_buf(id.caPem().data(), static_cast<int>(id.caPem().size()));
  X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(ca, nullptr);
  // Borrowed from ca, so ca is freed only after the last use of this key.
  EVP_PKEY* caKey = X509_get0_pubkey(ca);
  EXPECT_EQ(X509_verify(cert, caKey), 1);
  EXPECT_EQ(X509_check_ca(ca), 1);
  EXPECT_EQ(X509_check_ca(cert), 0);
  auto other = TlsIdentity::generate({});
  EXPECT_NE(X509_verify(other.certificate(), caKey), 1) << "each start makes its own CA";
  X509_free(ca);
}

TEST(TlsIdentityTest, GivenCertificateFilesAreServed) {
  TempDir dir;
  auto id = TlsIdentity::generate({});
  {
    std::ofstream(dir.file("ca.pem")) << id.caPem();
    FILE* f = fopen(dir.file("cert.pem").c_str(), "w");
    PEM_write_X509(f, id.certificate());
    fclose(f);
    f = fopen(dir.file("key.pem").c_str(), "w");
    // The null cipher writes the key unencrypted, so no passphrase is needed to load it.
    PEM_write_PrivateKey(f, id.privateKey(), nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
  }
  Options opts;
  opts.certFile = dir.file("cert.pem");
  opts.keyFile = dir.file("key.pem");
  opts.caFile = dir.file("ca.pem");
  TestSandbox sb(opts);
  auto res = sb.get("/v3/ngos");
  ASSERT_TRUE(res) << "the client trusts only the CA of the given files";
  EXPECT_EQ(res->status, 200);

  auto stranger = TlsIdentity::generate({});
  FILE* f = fopen(dir.file("other-key.pem").c_str(), "w");
  PEM_write_PrivateKey(f, stranger.privateKey(), nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  // The certificate and its CA stay as they were and worked above; the key that belongs to another
  // certificate is the one difference, and the constructor must already throw on it.
  opts.keyFile = dir.file("other-key.pem");
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
}

} // namespace
} // namespace donivera::sandbox::testing
