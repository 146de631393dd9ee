// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessWebView.h"

#include "donivera/platform/headless/HeadlessWebViewConfiguration.h"
#include "donivera/platform/internal/MessageBudget.h"

namespace donivera::platform {

// Records each requested address and shows it as current straight away, with no page behind it.
// Posting goes through the configuration's in-memory controller to the handlers registered there.
std::shared_ptr<HeadlessWebView>
HeadlessWebView::make(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
  return std::shared_ptr<HeadlessWebView>(new HeadlessWebView(frame, std::move(configuration)));
}

void HeadlessWebView::load(const std::string& address) {
  loads_.push_back(address);
  if (refusal_.empty()) {
    current_ = address;
  } else if (loadFailed_) {
    // A copy: the handler may replace itself.
    auto handler = loadFailed_;
    handler(address, refusal_);
  }
}

void HeadlessWebView::post(const std::string& name, ScriptValue body) {
  auto headless = std::dynamic_pointer_cast<HeadlessWebViewConfiguration>(configuration_);
  // The rule is asked before anything of the message is looked at, as a real web view does.
  if (!headless || !headless->maySendMessages(current_)) {
    return;
  }
  if (!internal::withinMessageBudget(body)) {
    internal::reportOversizedMessage(name);
    return;
  }
  headless->headlessController()->post(ScriptMessage{name, std::move(body)});
}

} // namespace donivera::platform
