// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

namespace donivera {

/// What the host hears from the widget page. Implement it and hand it to
/// `DoniveraSDK::getInjector`.
///
/// @par Thread safety
/// Called on the UI thread (the GTK main loop with the WebKitGTK backend), synchronously while the
/// page's message is handled, in the order the page posted its messages. Do not block there. An
/// exception it throws is written on the console ("Widget Injector listener failed on ...") and
/// goes no further; later messages are delivered as usual.
class InjectorListener {
public:
  virtual ~InjectorListener() = default;

  /// The page is ready: 1 for the first page, 2 for the confirmation page.
  virtual void onWidgetReady(int step) = 0;

  /// The donor's choice as the page shows it. `donationId` may be empty (no donation standing).
  virtual void onWidgetStatus(const std::string& widgetId, bool checked,
                              std::int64_t donationAmount, const std::string& donationId) = 0;

  /// A widget page did not load: its address, and the web view's words for why (a refused
  /// connection, a certificate it does not trust, ...). No ready call follows for it. Does nothing
  /// unless overridden.
  virtual void onWidgetLoadFailed(const std::string& address, const std::string& error) {
    static_cast<void>(address);
    static_cast<void>(error);
  }
};

} // namespace donivera
