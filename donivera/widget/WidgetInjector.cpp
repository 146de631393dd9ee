// SPDX-License-Identifier: Apache-2.0
#include "donivera/widget/WidgetInjector.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewFactory.h"
#include "donivera/platform/internal/PageOrigin.h"
#include "donivera/platform/internal/PercentEncoding.h"

#include <string>

namespace donivera {

using platform::ScriptValue;

namespace {

bool onWidgetHost(std::string_view address) {
  return platform::internal::isHttpsOnHost(address, Settings::widgetHost());
}

// The web view knows nothing of the widget: it is told which pages may post and which host the
// extra authority is for. Handed over again before each load, as the settings may have changed.
void handOverTrust(platform::WebViewConfiguration& config) {
  config.setMessageSenders(&onWidgetHost);
  config.setExtraAuthority({Settings::caFile(), Settings::widgetHost()});
}

// The listener is the host's code, called from inside the toolkit's C frames, which an exception
// must not cross. Said on the console like the Donor API's listener failures, and nothing more.
template <typename Call> void callListener(std::string_view operation, Call&& call) {
  runReportingFailure({"Widget Injector listener failed on ", operation},
                      std::forward<Call>(call));
}

} // namespace

// Loads the widget's pages into a web view over the host's container and passes the page's
// messages on to the listener. configureWebkit() has to run before initialStep() or
// confirmation(), because it makes the web view and without one an injection loads nothing.
// Incoming messages reach userContentController(), which checks the channel and the page shown,
// handles texts itself and gives dictionaries to handleStatus().
WidjectInjector::WidjectInjector(std::shared_ptr<platform::View> container, Widget widget)
    : widget_(std::move(widget)), container_(std::move(container)) {
  // config_ stays null when there is no container or it offers no factory; configureWebkit()
  // checks for both.
  if (auto factory = container_ ? container_->webViewFactory() : nullptr) {
    config_ = factory->makeConfiguration();
  }
}

WidjectInjector::~WidjectInjector() = default;

void WidjectInjector::addListener(std::shared_ptr<InjectorListener> listener) {
  setListener(std::move(listener));
}

void WidjectInjector::configureWebkit() {
  auto config = this->config();
  auto factory = container_ ? container_->webViewFactory() : nullptr;
  if (!config || !factory) {
    return;
  }
  handOverTrust(*config);
  auto controller = config->userContentController();
  // A second registration would deliver every message twice.
  if (controller != registeredWith_) {
    controller->addScriptMessageHandler(weak_from_this(), CALLBACK_NAME);
    registeredWith_ = controller;
  }
  setWebView(factory->makeWebView(container_->frame(), config));
}

void WidjectInjector::initialStep() {
  injectWidget(widget().step1url());
}

void WidjectInjector::injectWidget1debug() {
  initialStep();
}

void WidjectInjector::confirmation() {
  injectWidget(widget().step2url());
}

void WidjectInjector::injectWidget2debug() {
  confirmation();
}

void WidjectInjector::injectWidget(const std::string& url) {
  addJSUser("");
  auto view = webView();
  if (!view) {
    return; // nothing to load and nothing to place
  }
  if (auto config = view->configuration()) {
    handOverTrust(*config);
  }
  // Weak: the view belongs to this host, and must not keep it alive.
  view->setLoadFailureHandler(
      [weak = weak_from_this()](const std::string& address, const std::string& error) {
        if (auto self = weak.lock()) {
          self->loadFailed(address, error);
        }
      });
  view->load(platform::encodeQueryAllowed(url));
  if (!container_) {
    return;
  }
  if (auto parent = container_->superview()) {
    parent->addSubview(view);
  } else {
    writeDiagnosticLine("Widget Injector ERROR: container superview = nil");
    container_->addSubview(view);
  }
}

void WidjectInjector::addJSUser(const std::string& js) {
  if (auto view = webView()) {
    view->configuration()->userContentController()->addUserScript(
        {js, platform::UserScript::InjectionTime::AtDocumentStart, true});
  }
}

void WidjectInjector::loadFailed(const std::string& address, const std::string& error) {
  writeDiagnosticLine("Widget Injector ERROR: the widget page " + address +
                      " did not load: " + error);
  if (auto listener = this->listener()) {
    callListener("onWidgetLoadFailed", [&] { listener->onWidgetLoadFailed(address, error); });
  }
}

bool WidjectInjector::fromWidgetPage() const {
  // The web view has asked the rule already; asked again here for a backend of the host's own
  // that may not keep to it. The platform does not say which document posted; the one the view
  // shows is the only one that can, so its address stands for the sender.
  auto view = webView();
  return view && onWidgetHost(view->currentAddress());
}

void WidjectInjector::userContentController(platform::UserContentController& /*controller*/,
                                            const platform::ScriptMessage& message) {
  if (message.name != CALLBACK_NAME || !fromWidgetPage()) {
    return;
  }
  const ScriptValue& body = message.body;
  if (body.kind() == ScriptValue::Kind::Text) {
    auto listener = this->listener();
    if (!listener) {
      return;
    }
    if (body.asText().find("ready1") != std::string::npos) {
      callListener("onWidgetReady", [&] { listener->onWidgetReady(1); });
    } else if (body.asText().find("ready2") != std::string::npos) {
      callListener("onWidgetReady", [&] { listener->onWidgetReady(2); });
    }
  } else if (body.kind() == ScriptValue::Kind::Dictionary) {
    handleStatus(body);
  }
}

void WidjectInjector::handleStatus(const ScriptValue& body) {
  const ScriptValue* widgetId = body.find("widgetId");
  const ScriptValue* checked = body.find("checked");
  const ScriptValue* amount = body.find("donationAmount");
  // A fraction or a number past 64 bits is not an amount the host could be told.
  if (!widgetId || widgetId->kind() != ScriptValue::Kind::Text || !checked ||
      checked->kind() != ScriptValue::Kind::Boolean || !amount ||
      amount->kind() != ScriptValue::Kind::Integer) {
    return;
  }
  const ScriptValue* donationId = body.find("donationId");
  if (!donationId || donationId->kind() != ScriptValue::Kind::Text) {
    return;
  }
  if (auto listener = this->listener()) {
    callListener("onWidgetStatus", [&] {
      listener->onWidgetStatus(widgetId->asText(), checked->asBoolean(), amount->asInteger(),
                               donationId->asText());
    });
  }
}

} // namespace donivera
