// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/core/Expected.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace donivera {

class DonorAPI;
class DonorListener;
namespace platform {
class View;
}
class InjectorListener;
class Widget;
class WidjectInjector;

/// The library's entry point and configuration: the environment (production or sandbox), the API
/// key sent with every request and the widget identifier passed to the widget pages.
///
/// The host calls `DoniveraSDK::sharedInstance().initSdk(productionMode)` once; it loads "API_KEY"
/// and "WIDGET_ID" from "ApiKeys.plist" in the resource folder (see Settings::resourceDir()).
///
/// @par Thread safety
/// Every operation may be called from any thread, also while requests are running: requests read
/// the key and the mode at the moment they are built and sent, so a change applies to the next one.
class DoniveraSDK {
public:
  /// The one error value of the library: the key file could not be used.
  enum class SDKError { ReadPlistError };

  /// The process-wide facade, created on first use; it lives until the process ends.
  static DoniveraSDK& sharedInstance();

  DoniveraSDK();
  virtual ~DoniveraSDK();
  DoniveraSDK(const DoniveraSDK&) = delete;
  DoniveraSDK& operator=(const DoniveraSDK&) = delete;

  /// true: production API host and environment "prod"; false (the start): sandbox and "snd".
  virtual bool productionMode() const;
  /// Switches the environment for the next request and the next widget built.
  virtual void setProductionMode(bool productionMode);

  /// The API key sent with every request (empty until set or loaded).
  virtual std::string getKey() const;
  /// Replaces the API key; the next request carries it.
  virtual void setKEY(std::string api_key);

  /// The widget identifier given to the widget pages (empty until set or loaded).
  virtual std::string getWidgetId() const;
  /// Replaces the widget identifier; widgets built from now on carry it.
  virtual void setWidgetId(std::string widgetId);

  /// Sets the environment, then loads the key and widget identifier from the key file.
  /// Returns false when the key file could not supply both; the mode is set in any case.
  virtual bool initSdk(bool productionMode);

  /// Loads "API_KEY", then "WIDGET_ID", from the key file. Returns true when both loaded; when only
  /// the key loads, the key is replaced and the widget identifier keeps its value.
  virtual bool loadApiMetadata();

  /// Reads the key file afresh and returns the text stored under `named`, or ReadPlistError when
  /// the file is missing, unreadable, larger than 1 MiB, not a property list, nested deeper than
  /// a key file is, not a dictionary, lacks the key, or holds something other than text under it.
  /// Never throws; logs nothing.
  virtual Expected<std::string, SDKError> valueForAPIKey(const std::string& named);

  /// The process-wide API client, created with `listener` on the first call and kept until the
  /// process ends. Later calls return the same client and ignore their listener: every answer goes
  /// to the first one. Any thread; threads racing on the first call all get the one client.
  virtual std::shared_ptr<DonorAPI> getAPIClient(std::shared_ptr<DonorListener> listener);

  /// The process's one widget host. The first call makes it over `container` with a copy of
  /// `widget` and `listener`, opens the page channel and makes the web view (nothing is loaded
  /// until `initialStep`); every later call returns that host and ignores its arguments.
  /// Call on the UI thread: it makes views. Two threads calling at once still get one host.
  virtual std::shared_ptr<WidjectInjector> getInjector(std::shared_ptr<platform::View> container,
                                                       const Widget& widget,
                                                       std::shared_ptr<InjectorListener> listener);

private:
  std::atomic<bool> productionMode_{false};
  mutable std::mutex textMutex_;
  std::string API_KEY;
  std::string WID;
};

} // namespace donivera

template <> struct std::hash<donivera::DoniveraSDK::SDKError> {
  std::size_t operator()(donivera::DoniveraSDK::SDKError e) const noexcept {
    return static_cast<std::size_t>(e);
  }
};
