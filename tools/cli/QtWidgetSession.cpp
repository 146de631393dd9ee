// SPDX-License-Identifier: Apache-2.0
// The widget session of the Qt widget program: what it does is WidgetSessionFlow's; here is Qt.
#include "WidgetSessionFlow.h"
#include "donivera/platform/qtwebengine/QtView.h"
#include "donivera/platform/qtwebengine/QtWebView.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetInjector.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace donivera::cli {

namespace {

bool hasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// Chromium will not start its sandbox as root, and ends the program. A headless run is the CLI's
// own unattended check (CI, containers): there we turn the sandbox off. A window as root is the
// user's call, so we say what to set instead of setting it.
bool sandboxCanStart(bool headless) {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (::geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
      (flags != nullptr && std::strstr(flags, "--no-sandbox") != nullptr)) {
    return true;
  }
  if (headless) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return true;
  }
  std::cerr << "donivera: Qt WebEngine's sandbox does not run as root: run as another user, or "
               "set QTWEBENGINE_DISABLE_SANDBOX=1 to show the widget without it\n";
  return false;
}

// Qt WebEngine's start-up report, the pages' console and Chromium's log lines (such as a
// certificate it rejects before the widget host's authority is asked) are not this program's
// output, which says itself what failed; the GTK programs print none of them either. The user's
// own settings for them still win.
void quietLogs() {
  QLoggingCategory::setFilterRules("qt.webenginecontext.info=false\njs=false");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3", 0);
}

class Session : public WidgetSessionFlow {
public:
  using WidgetSessionFlow::WidgetSessionFlow;

  int run() {
    // QApplication aborts without a display rather than saying so.
    if (!hasDisplay()) {
      return noDisplay();
    }
    if (!sandboxCanStart(options().headless)) {
      return 1;
    }
    auto widget = this->widget();
    if (!widget) {
      return exitCode();
    }
    quietLogs();
    // Qt WebEngine asks for this before the application is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "donivera";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    {
      QWidget window;
      window.setWindowTitle("donivera widget");
      window.resize(kWidth + 2 * kMargin, kHeight + 2 * kMargin);
      auto* order = new QLabel("Your order", &window);
      order->setGeometry(kMargin, kMargin, kWidth, kHeight);
      auto container = platform::QtView::wrap(order);

      auto injector = DoniveraSDK::sharedInstance().getInjector(container, *widget, listener());
      window.show();
      start(injector);
      app.exec();
      // The host and its page go before the application does.
      injector.reset();
      releaseInjector();
    }
    return exitCode();
  }

private:
  using Saved = std::function<void(std::string)>;
  using Evaluated = std::function<void(std::string, std::string)>;

  QWebEngineView* page() const {
    auto view = std::dynamic_pointer_cast<platform::QtWebView>(injector()->webView());
    return view ? view->webEngineView() : nullptr;
  }

  void later(unsigned delayMs, std::function<void()> work) override {
    QTimer::singleShot(std::chrono::milliseconds(delayMs), qApp, std::move(work));
  }

  bool hasPage() const override { return page() != nullptr; }

  const char* webViewKind() const override { return "Qt WebEngine"; }

  void screenshot(const std::string& file, Saved done) override {
    const QPixmap shot = page()->grab();
    if (shot.isNull()) {
      done("no screenshot: the web view drew nothing");
    } else if (!shot.save(QString::fromStdString(file), "PNG")) {
      done("cannot write " + file);
    } else {
      done({});
    }
  }

  void evaluate(const std::string& script, Evaluated done) override {
    // Qt gives no reason for a script that threw: only that nothing came back.
    page()->page()->runJavaScript(QString::fromStdString(script),
                                  [done = std::move(done)](const QVariant& value) {
                                    if (!value.isValid()) {
                                      done({}, "no result");
                                    } else if (value.typeId() == QMetaType::QString) {
                                      done(value.toString().toStdString(), {});
                                    } else {
                                      done({}, {});
                                    }
                                  });
  }

  void quit() override { QCoreApplication::quit(); }
};

} // namespace

bool WidgetSession::available() {
  return true;
}

int WidgetSession::run(const WidgetOptions& options) {
  Session session(options);
  return session.run();
}

} // namespace donivera::cli
