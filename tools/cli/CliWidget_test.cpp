// SPDX-License-Identifier: Apache-2.0
// `donivera widget` in a real web view, under the display the tests run with (xvfb-run in CI).
#include "CliTestFixture.h"
#include "WidgetToolkits.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace donivera::cli::testing {
namespace {

TEST_F(CliTest, HeadlessWidgetClicksTheDonateControlAndPrintsEachListenerCall) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    GTEST_SKIP() << "no display";
  }
  TempDir shots;
  for (const auto& toolkit : widgetToolkits()) {
    const std::string name(toolkit.name);
    const std::string shot = shots.file(name + ".png");
    auto text = donivera({"widget", "--toolkit", name, "--headless", "--lang", "ENG", "--amount",
                          "300", "--screenshot", shot});
    ASSERT_EQ(text.status, 0) << name << ": " << text.err;
    EXPECT_EQ(text.out.rfind("onWidgetReady(1)\nonWidgetStatus(widgetId=dnv-sandbox-widget, "
                             "checked=true, donationAmount=300, donationId=\"don_",
                             0),
              0u)
        << name << ": " << text.out;
    EXPECT_EQ(slurp(shot).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;

    // A page that cannot take the donation says why, at once rather than at the time-out: the
    // script's answer reaches the session in each toolkit's own form.
    auto refused =
        donivera({"widget", "--toolkit", name, "--headless", "--amount", "0", "--lang", "ENG"});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_TRUE(contains(refused.err, "the donate control is disabled: "))
        << name << ": " << refused.err;
  }

  auto json = donivera({"widget", "--headless", "--step", "2", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  std::string ready, status;
  std::getline(lines, ready);
  std::getline(lines, status);
  EXPECT_EQ(Json::parse(ready), Json::parse(R"({"call": "onWidgetReady", "step": 2})"));
  EXPECT_EQ(Json::parse(status)["call"], "onWidgetStatus");
}

TEST_F(CliTest, HeadlessWidgetWhosePageDoesNotLoadSaysWhichAndWhy) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    GTEST_SKIP() << "no display";
  }
  // A port that was just free, and so most likely closed (WebKit refuses the low ones by itself).
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof any;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &size);
  ::close(probe);
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(any.sin_port));

  // Each engine words the reason its own way; GTK 4 and Qt WebEngine may print notes first.
  struct Engine {
    std::string reason;
    bool oursFirst;
  };
  const std::map<std::string, Engine> engines = {
      {"gtk3", {"Could not connect", true}},
      {"gtk4", {"Could not connect", false}},
      {"qt", {"net::ERR_CONNECTION_REFUSED", false}},
  };
  for (const auto& toolkit : widgetToolkits()) {
    const std::string name(toolkit.name);
    const Engine& engine = engines.at(name);
    auto run =
        donivera({"widget", "--toolkit", name, "--headless"}, {{"DONIVERA_WIDGET_HOST", host}});
    EXPECT_EQ(run.status, 1) << name;
    const std::string line = "donivera: the widget page https://" + host + "/";
    if (engine.oursFirst) {
      EXPECT_EQ(run.err.rfind(line, 0), 0u) << name << ": " << run.err;
    }
    ASSERT_TRUE(contains(run.err, line)) << name << ": " << run.err;
    const std::string ours = run.err.substr(run.err.find(line));
    EXPECT_TRUE(contains(ours, " did not load: " + engine.reason)) << name << ": " << ours;
    EXPECT_TRUE(
        contains(ours, "(check DONIVERA_WIDGET_HOST, now " + host + ", and DONIVERA_CA_FILE)\n"))
        << name << ": " << ours;
    EXPECT_FALSE(contains(run.err, "did not get ready")) << name << " waited for the time-out";
  }
}

TEST_F(CliTest, QtWidgetWindowAsRootAsksForTheSandboxToBeTurnedOffRatherThanDoingIt) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    GTEST_SKIP() << "no display";
  }
  if (findWidgetToolkit("qt") == nullptr || ::geteuid() != 0 ||
      std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
      std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") != nullptr) {
    GTEST_SKIP() << "needs the Qt toolkit, root, and Chromium's sandbox left on";
  }
  // Chromium would end the program itself; a window is the user's to open without its sandbox.
  auto run = donivera({"widget", "--toolkit", "qt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "set QTWEBENGINE_DISABLE_SANDBOX=1")) << run.err;
  EXPECT_EQ(run.out, "");
}

} // namespace
} // namespace donivera::cli::testing
