// SPDX-License-Identifier: Apache-2.0
#include "WidgetSessionFlow.h"

#include "Terminal.h"
#include "WidgetEventPrinter.h"
#include "donivera/core/Settings.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

#include <iostream>
#include <utility>

namespace donivera::cli {

namespace {

// A page that just said it is ready may not have painted yet.
constexpr unsigned kPaintDelayMs = 400;

// Clicks the first page's checkbox or the confirmation page's button, and says why not when it
// cannot: a disabled control tells the donor the reason in the page's note.
std::string donateScript(int step) {
  // An empty result means the click was made, and other text is the reason it was not. Step 1
  // looks for 'add' and step 2 for 'confirm'. A disabled control with the note "Sold out" gives
  // "the donate control is disabled: Sold out".
  return std::string("(function () { var c = document.getElementById('") +
         (step == 1 ? "add" : "confirm") +
         "'); if (!c) return 'the page has no donate control';"
         " if (c.disabled) { var n = document.getElementById('note');"
         " return 'the donate control is disabled' + (n && n.textContent ? ': ' + n.textContent "
         ": ''); }"
         " c.click(); return ''; })()";
}

} // namespace

// The options are kept by reference and must outlive the flow. A headless run goes from start() to
// onReady(), after a pause to afterPaint(), then through the optional screenshot to click(), and
// ends in onStatus(). Errors and the timeout leave that path through finish().
WidgetSessionFlow::WidgetSessionFlow(const WidgetOptions& options) : options_(options) {}

WidgetSessionFlow::~WidgetSessionFlow() = default;

int WidgetSessionFlow::noDisplay() {
  std::cerr << "donivera: no display to show the widget on (try: xvfb-run -a donivera widget "
               "--headless)\n";
  return 1;
}

std::optional<Widget> WidgetSessionFlow::widget() {
  WidgetBuilder b;
  b.amount(options_.amount);
  // An option that was not given leaves the builder untouched, while one given as an empty string
  // is still passed on.
  auto set = [&b](const std::optional<std::string>& value,
                  WidgetBuilder& (WidgetBuilder::*setter)(std::string)) {
    if (value) {
      (b.*setter)(*value);
    }
  };
  set(options_.currency, &WidgetBuilder::currency);
  set(options_.lang, &WidgetBuilder::lang);
  set(options_.orderCode, &WidgetBuilder::orderCode);
  set(options_.name, &WidgetBuilder::name);
  set(options_.surname, &WidgetBuilder::surname);
  set(options_.address, &WidgetBuilder::address);
  set(options_.mail, &WidgetBuilder::mail);
  set(options_.donorId, &WidgetBuilder::donorId);
  if (options_.apiConf) {
    b.api_conf(*options_.apiConf);
  }
  auto built = b.build();
  if (!built) {
    std::cerr << "donivera: the widget needs an amount\n";
    // Set directly and not through finish(), which would call quit() on a loop the toolkit has not
    // made yet.
    exitCode_ = 2;
  }
  return built;
}

std::shared_ptr<InjectorListener> WidgetSessionFlow::listener() {
  // The callbacks hold a bare pointer to this flow, so it must outlive any call made on the
  // listener.
  return std::make_shared<WidgetEventPrinter>(
      std::cout, options_.json, [this](int step) { onReady(step); }, [this] { onStatus(); },
      [this](const std::string& address, const std::string& error) {
        onLoadFailed(address, error);
      });
}

void WidgetSessionFlow::start(const std::shared_ptr<WidjectInjector>& injector) {
  injector_ = injector;
  if (options_.step == 2) {
    injector_->confirmation();
  } else {
    injector_->initialStep();
  }
  if (options_.headless) {
    // The limit covers the whole run from here, page load and screenshot included, not each stage:
    // 30 becomes 30000 ms.
    later(static_cast<unsigned>(options_.timeoutSeconds) * 1000u, [this] { onTimeout(); });
  }
}

void WidgetSessionFlow::onReady(int step) {
  // Only the first ready call for the requested step counts. With step 1, a later onWidgetReady(2)
  // is still printed but starts no second screenshot or click.
  if (step != options_.step || handled_) {
    return;
  }
  handled_ = true;
  if (options_.screenshot.empty() && !options_.headless) {
    return;
  }
  later(kPaintDelayMs, [this] { afterPaint(); });
}

// In a window, the web view's error page shows it too; a headless run has nothing left to wait
// for.
void WidgetSessionFlow::onLoadFailed(const std::string& address, const std::string& error) {
  std::cerr << Terminal::printable("donivera: the widget page " + address + " did not load: " +
                                   error + " (check " + Settings::kWidgetHostVar + ", now " +
                                   Settings::widgetHost() + ", and " + Settings::kCaFileVar + ")")
            << "\n";
  if (options_.headless) {
    finish(1);
  }
}

void WidgetSessionFlow::onStatus() {
  // A status that comes before the scripted click is not its outcome, so it does not end the run.
  if (options_.headless && clicked_) {
    finish(0);
  }
}

void WidgetSessionFlow::afterPaint() {
  // The run may have ended during the paint delay, for example by the timeout.
  if (finished_) {
    return;
  }
  if (!hasPage()) {
    std::cerr << "donivera: the widget host has no " << webViewKind() << " web view\n";
    finish(1);
  } else if (!options_.screenshot.empty()) {
    // The click waits for the save to finish, so the picture shows the page as it was before the
    // click. In a window, a saved screenshot leaves the session open, since click() then does
    // nothing.
    screenshot(options_.screenshot, [this](const std::string& why) {
      if (!why.empty()) {
        std::cerr << "donivera: " << Terminal::printable(why) << "\n";
        finish(1);
        return;
      }
      std::cerr << "donivera: screenshot saved to " << Terminal::printable(options_.screenshot)
                << "\n";
      click();
    });
  } else {
    click();
  }
}

void WidgetSessionFlow::click() {
  if (!options_.headless || finished_) {
    return;
  }
  // Set before the script runs, because the page may report the status before the script's own
  // result arrives.
  clicked_ = true;
  evaluate(donateScript(options_.step), [this](const std::string& result,
                                               const std::string& failure) {
    // A script that failed to run and one that returned a reason are handled alike. When both
    // texts are empty the click was made, and the run goes on waiting for onStatus() or the
    // timeout.
    const std::string refusal = failure.empty() ? result : "the page's script failed: " + failure;
    if (!refusal.empty()) {
      // The page wrote this text.
      std::cerr << "donivera: cannot donate: " << Terminal::printable(refusal) << "\n";
      finish(1);
    }
  });
}

void WidgetSessionFlow::onTimeout() {
  std::cerr << "donivera: the widget did not "
            << (handled_ ? "report the donor's choice" : "get ready") << " within "
            << options_.timeoutSeconds << " s\n";
  finish(1);
}

void WidgetSessionFlow::finish(int code) {
  // The first outcome wins: after finish(0), a late finish(1) changes nothing. The code is stored
  // before quit(), as it is read once the loop returns.
  if (!finished_) {
    finished_ = true;
    exitCode_ = code;
    quit();
  }
}

} // namespace donivera::cli
