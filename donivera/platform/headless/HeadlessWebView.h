// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"
#include "donivera/platform/WebView.h"
#include "donivera/platform/headless/HeadlessView.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace donivera::platform {

class HeadlessWebViewConfiguration;

/// A web view that loads nothing: it records the addresses it was asked to load and takes each
/// as committed at once. `navigate` and `post` stand in for what a page does by itself, and
/// `refuseLoads` for a host that cannot be reached.
///
/// @par Thread safety
/// One thread at a time.
class HeadlessWebView : public HeadlessView, public WebView {
public:
  /// A new web view at `frame` over `configuration`, showing nothing yet.
  static std::shared_ptr<HeadlessWebView> make(Rect frame,
                                               std::shared_ptr<WebViewConfiguration> configuration);

  void load(const std::string& address) override;
  void setLoadFailureHandler(LoadFailureHandler handler) override {
    loadFailed_ = std::move(handler);
  }
  std::shared_ptr<WebViewConfiguration> configuration() const override { return configuration_; }
  std::string currentAddress() const override { return current_; }

  /// Every address given to `load`, oldest first.
  const std::vector<std::string>& loads() const { return loads_; }
  /// The page went elsewhere by itself (a link, a redirect): the view now shows `address`.
  void navigate(std::string address) { current_ = std::move(address); }
  /// The shown page posts `body` on the channel `name`. Needs a headless configuration; dropped
  /// when its message sender rule does not admit the page shown, and, with a console line, when
  /// it is over the message budget.
  void post(const std::string& name, ScriptValue body);
  /// From now on every load fails at once with `error` (a non-empty text), and the view keeps
  /// showing what it showed; an empty text makes loads succeed again.
  void refuseLoads(std::string error) { refusal_ = std::move(error); }

private:
  HeadlessWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration)
      : HeadlessView(frame), configuration_(std::move(configuration)) {}

  std::shared_ptr<WebViewConfiguration> configuration_;
  std::vector<std::string> loads_;
  std::string current_;
  std::string refusal_;
  LoadFailureHandler loadFailed_;
};

} // namespace donivera::platform
