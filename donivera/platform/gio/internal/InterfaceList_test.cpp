// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/internal/InterfaceList.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace donivera::platform::gio {
namespace {

namespace fs = std::filesystem;

// A /sys/class/net of our own: one folder per interface with its operstate, and the marks the
// kernel leaves on wireless ones.
class FakeSysClassNet : public ::testing::Test {
protected:
  // The process id keeps test programs running side by side apart; the removal clears what an
  // earlier run with the same id left.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("donivera-net-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A null mark makes a wired interface. The mark is a plain folder even for "phy80211", which is
  // enough because isWireless only asks whether the path exists.
  void add(const std::string& name, const std::string& operstate, const char* wirelessMark) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / "operstate") << operstate << "\n";
    if (wirelessMark != nullptr) {
      fs::create_directories(root_ / name / wirelessMark);
    }
  }

  fs::path root_;
};

TEST_F(FakeSysClassNet, WifiIsAWirelessInterfaceUpWithAnAddress) {
  struct Case {
    const char* what;
    const char* operstate;
    const char* mark;
    bool addressed;
    bool wifi;
  };
  const Case cases[] = {
      {"wireless extensions, up, addressed", "up", "wireless", true, true},
      {"cfg80211, up, addressed", "up", "phy80211", true, true},
      {"wireless, up, no address yet", "up", "phy80211", false, false},
      {"wireless, still authenticating", "dormant", "phy80211", true, false},
      {"wireless, down", "down", "wireless", true, false},
      {"wired, up, addressed", "up", nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share the name wlan0, so each starts from an empty folder. Otherwise the "wireless"
    // mark of the fifth case would still be there in the sixth and make the wired link read as
    // Wi-Fi.
    fs::remove_all(root_);
    add("wlan0", c.operstate, c.mark);
    auto interfaces = readInterfaces(root_, c.addressed ? std::set<std::string>{"wlan0"}
                                                        : std::set<std::string>{});
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(wifiInterface(interfaces).has_value(), c.wifi);
  }
}

// Each radio lacks one condition at first: wlp2s0 has an address but is down, wlp3s0 is up without
// an address. Conditions met by different interfaces must not add up to a Wi-Fi.
TEST_F(FakeSysClassNet, AWiredLinkBesideAnIdleRadioIsNoWifi) {
  add("eth0", "up", nullptr);
  add("wlp2s0", "down", "phy80211");
  add("wlp3s0", "up", "phy80211");
  auto interfaces = readInterfaces(root_, {"eth0", "wlp2s0"});
  EXPECT_EQ(wifiInterface(interfaces), std::nullopt);

  // Now wlp3s0 meets all three conditions. It is found although wlp2s0 sorts before it, since a
  // radio that is down is passed over.
  interfaces = readInterfaces(root_, {"eth0", "wlp2s0", "wlp3s0"});
  EXPECT_EQ(wifiInterface(interfaces), "wlp3s0");
  EXPECT_TRUE(isWireless(root_, "wlp2s0"));
  EXPECT_FALSE(isWireless(root_, "eth0"));
}

// The name in the addressed set adds no entry by itself; entries come from the folder alone.
TEST(InterfaceList, NoFolderReadsAsNoInterfaces) {
  EXPECT_TRUE(readInterfaces("/nonexistent/sys/class/net", {"eth0"}).empty());
}

} // namespace
} // namespace donivera::platform::gio
