// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/DoniveraSDK.h"

#include "donivera/api/DonorAPI.h"
#include "donivera/platform/internal/PropertyList.h"
#include "donivera/core/Settings.h"
#include "donivera/widget/WidgetInjector.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace donivera {
namespace {

constexpr const char* kKeyFileName = "ApiKeys.plist";
// A key file holds a few hundred bytes; anything far larger is not one, and reading it whole would
// let a stray file cost the host seconds and gigabytes before failing.
constexpr std::uintmax_t kMaxKeyFileBytes = std::uintmax_t{1} << 20;

std::optional<std::string> readKeyFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxKeyFileBytes) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // The size can change under us, so the limit holds for what is read too. istream::read turns a
  // failing read (EIO) into badbit instead of letting the buffer's exception out.
  std::string bytes;
  std::array<char, 16384> chunk{};
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxKeyFileBytes) {
      return std::nullopt;
    }
  }
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

} // namespace

DoniveraSDK& DoniveraSDK::sharedInstance() {
  // Never destroyed: background requests may still read it while the process exits.
  static auto* instance = new DoniveraSDK;
  return *instance;
}

DoniveraSDK::DoniveraSDK() = default;
DoniveraSDK::~DoniveraSDK() = default;

bool DoniveraSDK::productionMode() const {
  return productionMode_.load();
}

void DoniveraSDK::setProductionMode(bool productionMode) {
  productionMode_.store(productionMode);
}

std::string DoniveraSDK::getKey() const {
  std::lock_guard lock(textMutex_);
  return API_KEY;
}

void DoniveraSDK::setKEY(std::string api_key) {
  std::lock_guard lock(textMutex_);
  API_KEY = std::move(api_key);
}

std::string DoniveraSDK::getWidgetId() const {
  std::lock_guard lock(textMutex_);
  return WID;
}

void DoniveraSDK::setWidgetId(std::string widgetId) {
  std::lock_guard lock(textMutex_);
  WID = std::move(widgetId);
}

bool DoniveraSDK::initSdk(bool productionMode) {
  setProductionMode(productionMode);
  return loadApiMetadata();
}

bool DoniveraSDK::loadApiMetadata() {
  auto key = valueForAPIKey("API_KEY");
  if (!key) {
    return false;
  }
  setKEY(std::move(key).value());
  auto widgetId = valueForAPIKey("WIDGET_ID");
  if (!widgetId) {
    return false;
  }
  setWidgetId(std::move(widgetId).value());
  return true;
}

Expected<std::string, DoniveraSDK::SDKError> DoniveraSDK::valueForAPIKey(const std::string& named) {
  constexpr Unexpected failed{SDKError::ReadPlistError};
  // Whatever reading the host's file runs into (no memory, a file system error), the host gets
  // false from initSdk, never an exception.
  try {
    auto bytes = readKeyFile(std::filesystem::path(Settings::resourceDir()) / kKeyFileName);
    if (!bytes) {
      return failed;
    }
    auto dictionary = platform::parsePlistDictionary(*bytes);
    if (!dictionary) {
      return failed;
    }
    auto entry = dictionary->find(named);
    if (entry == dictionary->end() || entry->second.type != platform::PlistValue::Type::String) {
      return failed;
    }
    return std::move(entry->second.text);
  } catch (...) {
    return failed;
  }
}

std::shared_ptr<DonorAPI> DoniveraSDK::getAPIClient(std::shared_ptr<DonorListener> listener) {
  // One client for the whole process, whichever instance is asked; never destroyed, since
  // requests still in flight at exit hold it.
  static std::once_flag created;
  static std::shared_ptr<DonorAPI>* donorClient = nullptr;
  std::call_once(created, [&] {
    donorClient = new std::shared_ptr<DonorAPI>(std::make_shared<DonorAPI>(std::move(listener)));
  });
  return *donorClient;
}

std::shared_ptr<WidjectInjector>
DoniveraSDK::getInjector(std::shared_ptr<platform::View> container, const Widget& widget,
                         std::shared_ptr<InjectorListener> listener) {
  static std::mutex mutex;
  // Never released, like the facade: the web view lives until the process ends.
  static auto* injector = new std::shared_ptr<WidjectInjector>;
  std::lock_guard lock(mutex);
  if (!*injector) {
    auto created = std::make_shared<WidjectInjector>(std::move(container), widget);
    created->addListener(std::move(listener));
    created->configureWebkit();
    *injector = std::move(created);
  }
  return *injector;
}

} // namespace donivera
