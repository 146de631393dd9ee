// SPDX-License-Identifier: Apache-2.0
// A small Qt host: a shop window whose order panel the donation widget covers. It prints each
// listener call; the button shows the confirmation page. Point it at donivera-sandbox with the
// settings the sandbox prints (DONIVERA_WIDGET_HOST, DONIVERA_CA_FILE) and the widget id in
// ApiKeys.plist next to the program, or in this example's own variable WIDGET_QT_WIDGET_ID
// (not an SDK setting: the SDK reads the widget id only from the key file or setWidgetId).
//
//   widget_qt [--quit-after N]   quit after N listener calls (for unattended runs), or 60 s
//
// Without a display it exits with 77. Run as root (in a container, say), Qt WebEngine needs
// QTWEBENGINE_DISABLE_SANDBOX=1 in the environment: the program does not set it for you.
#include "donivera/platform/qtwebengine/QtView.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/InjectorListener.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

int quitAfter = 0; // 0: run until the window closes
int calls = 0;

void counted() {
  if (quitAfter > 0 && ++calls >= quitAfter) {
    QCoreApplication::quit();
  }
}

// Listener calls arrive on the Qt GUI thread, so touching widgets here is fine.
class PrintingListener : public donivera::InjectorListener {
public:
  void onWidgetReady(int step) override {
    std::cout << "onWidgetReady(" << step << ")" << std::endl;
    counted();
  }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    std::cout << "onWidgetStatus(" << widgetId << ", " << (checked ? "true" : "false") << ", "
              << donationAmount << ", \"" << donationId << "\")" << std::endl;
    counted();
  }
};

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") == 0) {
      quitAfter = std::atoi(argv[i + 1]);
    }
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::cerr << "widget_qt: no display (try xvfb-run -a)" << std::endl;
    return 77; // what the test runner reads as skipped
  }
  // Qt WebEngine asks for this before the application is made.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    std::cout << "widget_qt: no ApiKeys.plist with API_KEY and WIDGET_ID next to the program"
              << std::endl;
  }
  if (const char* wid = std::getenv("WIDGET_QT_WIDGET_ID")) {
    sdk.setWidgetId(wid);
  }

  QMainWindow window;
  window.setWindowTitle("Shop checkout");
  window.resize(520, 760);
  auto* page = new QWidget(&window);
  window.setCentralWidget(page);
  auto* button = new QPushButton("Confirm order", page);
  button->setGeometry(10, 10, 200, 36);
  auto* order = new QLabel("Your order: 2 items, 24,50 EUR", page);
  order->setGeometry(10, 56, 500, 690);

  // The widget covers the order panel: the panel is the container, its parent widget the parent.
  auto container = donivera::platform::QtView::wrap(order);

  auto widget = donivera::WidgetBuilder().amount(250).lang("ENG").orderCode("SHOP-1001").build();
  std::cout << *widget << std::endl;
  auto injector = sdk.getInjector(container, *widget, std::make_shared<PrintingListener>());

  QObject::connect(button, &QPushButton::clicked, [injector] { injector->confirmation(); });
  window.show();
  injector->initialStep();
  QTimer::singleShot(60000, [] {
    if (quitAfter > 0) {
      std::cout << "widget_qt: gave up waiting" << std::endl;
      QCoreApplication::quit();
    }
  });
  return app.exec();
}
