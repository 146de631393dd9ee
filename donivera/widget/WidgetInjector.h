// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/View.h"
#include "donivera/platform/WebView.h"
#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/widget/InjectorListener.h"
#include "donivera/widget/Widget.h"

#include <memory>
#include <string>

namespace donivera {

/// Shows the donation widget over the host's container view and turns the page's messages on the
/// "widgetCallback" channel into calls on the `InjectorListener`.
///
/// Get the process's one widget host from `DoniveraSDK::getInjector`, then call `initialStep()`
/// for the first page and `confirmation()` for the confirmation page. The web view lies over the
/// container, in the container's parent, at the rectangle the container had when the web view was
/// made; a container without a parent gets the web view inside it.
///
/// Messages count only while the web view shows an https page of the widget content host
/// (`Settings::widgetHost()`); messages from any other page are dropped.
///
/// @par Thread safety
/// UI thread only: every operation, and every listener call, which is made synchronously while a
/// message is handled. Made by hand, it must be owned by a `std::shared_ptr` (`std::make_shared`)
/// before `configureWebkit`, or the channel has no one to deliver to.
class WidjectInjector : public platform::ScriptMessageHandler,
                        public std::enable_shared_from_this<WidjectInjector> {
public:
  /// The channel the page posts on.
  const std::string CALLBACK_NAME = "widgetCallback";

  /// Keeps the container and a copy of the widget and makes a configuration of the container's
  /// toolkit; no web view, no listener, nothing registered yet.
  WidjectInjector(std::shared_ptr<platform::View> container, Widget widget);
  ~WidjectInjector() override;

  /// The web view `configureWebkit` made; null before.
  virtual std::shared_ptr<platform::WebView> webView() const { return webView_; }
  /// Replaces the web view the next injection loads into.
  virtual void setWebView(std::shared_ptr<platform::WebView> webView) {
    webView_ = std::move(webView);
  }
  /// The configuration the next web view is made with.
  virtual std::shared_ptr<platform::WebViewConfiguration> config() const { return config_; }
  /// Replaces the configuration; `configureWebkit` opens the channel on it.
  virtual void setConfig(std::shared_ptr<platform::WebViewConfiguration> config) {
    config_ = std::move(config);
  }
  /// The listener that receives the page's messages; may be null.
  virtual std::shared_ptr<InjectorListener> listener() const { return listener_; }
  /// Replaces the listener, as `addListener`.
  virtual void setListener(std::shared_ptr<InjectorListener> listener) {
    listener_ = std::move(listener);
  }
  /// The widget the next injection loads.
  virtual const Widget& widget() const { return widget_; }
  /// Replaces the widget the next injection loads.
  virtual void setWidget(Widget widget) { widget_ = std::move(widget); }
  /// The host's container view the web view is laid over.
  const std::shared_ptr<platform::View>& container() const { return container_; }

  /// Replaces the listener.
  virtual void addListener(std::shared_ptr<InjectorListener> listener);
  /// Opens the "widgetCallback" channel (once per configuration) and makes the web view at the
  /// container's frame; it is placed by the first injection. A second call makes a new web view.
  virtual void configureWebkit();
  /// Loads the widget's first page and brings the web view to the front. A page that does not load
  /// is reported with one console line and to the listener's `onWidgetLoadFailed`.
  virtual void initialStep();
  /// The same as `initialStep`.
  virtual void injectWidget1debug();
  /// Loads the widget's confirmation page and brings the web view to the front.
  virtual void confirmation();
  /// The same as `confirmation`.
  virtual void injectWidget2debug();

  /// Interprets one message: "ready1" or "ready2" in a text, or a status dictionary with
  /// "widgetId" (text), "checked" (boolean), "donationAmount" (a whole number within 64 bits) and
  /// "donationId" (text). Anything else, and a malformed status, is dropped without a word.
  void userContentController(platform::UserContentController& controller,
                             const platform::ScriptMessage& message) override;

private:
  virtual void injectWidget(const std::string& url);
  virtual void addJSUser(const std::string& js);

  bool fromWidgetPage() const;
  void loadFailed(const std::string& address, const std::string& error);
  void handleStatus(const platform::ScriptValue& body);

  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::WebViewConfiguration> config_;
  std::shared_ptr<InjectorListener> listener_;
  Widget widget_;
  std::shared_ptr<platform::View> container_;
  std::shared_ptr<platform::UserContentController> registeredWith_;
};

} // namespace donivera
