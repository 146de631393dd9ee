// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/internal/InterfaceList.h"

#include <algorithm>
#include <fstream>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace donivera::platform::gio {

namespace {

// Builds the list of network interfaces from a folder shaped like sysfs and picks the usable Wi-Fi
// out of it. The folder gives each name, its radio marks and its link state; getifaddrs gives the
// names that hold an IP address; readInterfaces joins the two by name. What cannot be read counts
// as absent: a missing operstate gives an empty line, so that interface is not up.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

} // namespace

bool isWireless(const std::filesystem::path& sysClassNet, const std::string& name) {
  // Old wireless extensions leave "wireless", cfg80211 drivers a "phy80211" link; either will do.
  std::error_code error;
  auto dir = sysClassNet / name;
  return std::filesystem::exists(dir / "wireless", error) ||
         std::filesystem::exists(dir / "phy80211", error);
}

std::vector<NetworkInterface> readInterfaces(const std::filesystem::path& sysClassNet,
                                             const std::set<std::string>& addressed) {
  std::vector<NetworkInterface> interfaces;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(sysClassNet, error)) {
    const auto& dir = entry.path();
    NetworkInterface one;
    one.name = dir.filename().string();
    one.wireless = isWireless(sysClassNet, one.name);
    // "dormant" is a link still authenticating: not usable yet.
    one.up = firstLine(dir / "operstate") == "up";
    one.hasAddress = addressed.count(one.name) > 0;
    interfaces.push_back(std::move(one));
  }
  // Directory order is unspecified. Sorting keeps the pick of wifiInterface, which takes the first
  // match, the same from one reading to the next.
  std::sort(interfaces.begin(), interfaces.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return interfaces;
}

std::set<std::string> addressedInterfaces() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  // On failure there is no list to free, and the empty set leaves every interface without an
  // address, so no Wi-Fi is found.
  if (getifaddrs(&list) != 0) {
    return names;
  }
  for (auto* one = list; one != nullptr; one = one->ifa_next) {
    // An interface has one entry per address, which the set folds into one name. Entries may have
    // a null address or a link-layer one; neither counts.
    if (one->ifa_addr != nullptr &&
        (one->ifa_addr->sa_family == AF_INET || one->ifa_addr->sa_family == AF_INET6)) {
      names.insert(one->ifa_name);
    }
  }
  freeifaddrs(list);
  return names;
}

std::vector<NetworkInterface> readInterfaces() {
  return readInterfaces("/sys/class/net", addressedInterfaces());
}

std::optional<std::string> wifiInterface(const std::vector<NetworkInterface>& interfaces) {
  for (const auto& one : interfaces) {
    if (one.wireless && one.up && one.hasAddress) {
      return one.name;
    }
  }
  return std::nullopt;
}

} // namespace donivera::platform::gio
