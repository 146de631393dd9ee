// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace donivera {
namespace {

std::string fromEnv(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::size_t sizeFromEnv(const char* name, std::size_t fallback) {
  const std::string text = fromEnv(name, "");
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                   : fallback;
}

// A bound where 0 would stop all work: 0 and anything but a whole number give the default.
std::size_t boundFromEnv(const char* name, std::size_t fallback) {
  const std::size_t bound = sizeFromEnv(name, fallback);
  return bound == 0 ? fallback : bound;
}

std::string executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return ".";
  }
  return exe.parent_path().string();
}

struct Values {
  std::string widgetHost;
  std::string apiHost;
  std::string sandboxApiHost;
  std::string caFile;
  std::string resourceDir;
  std::size_t backgroundThreadCap = Settings::kDefaultBackgroundThreadCap;
  std::size_t maxAnswerElements = Settings::kDefaultMaxAnswerElements;
  std::size_t maxHostConnections = Settings::kDefaultMaxHostConnections;

  static Values fromEnvironment() {
    Values values{
        fromEnv(Settings::kWidgetHostVar, Settings::kDefaultWidgetHost),
        fromEnv(Settings::kApiHostVar, Settings::kDefaultApiHost),
        fromEnv(Settings::kSandboxApiHostVar, Settings::kDefaultSandboxApiHost),
        fromEnv(Settings::kCaFileVar, ""),
        fromEnv(Settings::kResourceDirVar, executableDir()),
        boundFromEnv(Settings::kBackgroundThreadCapVar, Settings::kDefaultBackgroundThreadCap)};
    values.maxAnswerElements =
        sizeFromEnv(Settings::kMaxAnswerElementsVar, Settings::kDefaultMaxAnswerElements);
    values.maxHostConnections =
        boundFromEnv(Settings::kMaxHostConnectionsVar, Settings::kDefaultMaxHostConnections);
    return values;
  }
};

struct Store {
  std::mutex mutex;
  Values values = Values::fromEnvironment();
};

Store& store() {
  // Never destroyed: background requests may still read it while the process exits.
  static auto* instance = new Store;
  return *instance;
}

template <class T> T get(T Values::*field) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.values.*field;
}

template <class T> void set(T Values::*field, T value) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.values.*field = std::move(value);
}

} // namespace

std::string Settings::widgetHost() {
  return get(&Values::widgetHost);
}
void Settings::setWidgetHost(std::string host) {
  set(&Values::widgetHost, std::move(host));
}
std::string Settings::apiHost() {
  return get(&Values::apiHost);
}
void Settings::setApiHost(std::string host) {
  set(&Values::apiHost, std::move(host));
}
std::string Settings::sandboxApiHost() {
  return get(&Values::sandboxApiHost);
}
void Settings::setSandboxApiHost(std::string host) {
  set(&Values::sandboxApiHost, std::move(host));
}
std::string Settings::caFile() {
  return get(&Values::caFile);
}
void Settings::setCaFile(std::string path) {
  set(&Values::caFile, std::move(path));
}
std::string Settings::resourceDir() {
  return get(&Values::resourceDir);
}
void Settings::setResourceDir(std::string path) {
  set(&Values::resourceDir, std::move(path));
}

std::size_t Settings::backgroundThreadCap() {
  return get(&Values::backgroundThreadCap);
}
void Settings::setBackgroundThreadCap(std::size_t cap) {
  set(&Values::backgroundThreadCap, cap == 0 ? kDefaultBackgroundThreadCap : cap);
}

std::size_t Settings::maxHostConnections() {
  return get(&Values::maxHostConnections);
}
void Settings::setMaxHostConnections(std::size_t connections) {
  set(&Values::maxHostConnections, connections == 0 ? kDefaultMaxHostConnections : connections);
}

std::size_t Settings::maxAnswerElements() {
  return get(&Values::maxAnswerElements);
}
void Settings::setMaxAnswerElements(std::size_t elements) {
  set(&Values::maxAnswerElements, elements);
}

void Settings::reset() {
  auto fresh = Values::fromEnvironment();
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.values = std::move(fresh);
}

} // namespace donivera
