// SPDX-License-Identifier: Apache-2.0
// A Qt window that lists the NGOs, then shows the donation widget over its order panel. The
// DonorAPI listener is called on a library thread, where Qt widgets must not be touched: it copies
// what it needs and hands the work to the GUI thread with QMetaObject::invokeMethod. The widget
// host's listener is called on the GUI thread already.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdlib>
#include <donivera/api/DonorAPI.h>
#include <donivera/platform/qtwebengine/QtView.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <donivera/widget/InjectorListener.h>
#include <donivera/widget/WidgetBuilder.h>
#include <donivera/widget/WidgetInjector.h>
#include <functional>
#include <iostream>
#include <memory>

namespace {

// Runs `work` on the GUI thread, soon; any thread may call it.
void runOnUiThread(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

class NgoListView : public donivera::DonorListener {
public:
  explicit NgoListView(QLabel* label) : label_(label) {}

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>> ngos) override {
    std::string text; // built here, on the library thread: no Qt widget call
    for (const auto& ngo : ngos) {
      text += ngo->name + "\n";
    }
    runOnUiThread([this, text] { show(text); });
  }
  void onError(std::shared_ptr<donivera::ErrorBody> error, donivera::RequestType) override {
    runOnUiThread([this, message = error->message] { show("Failed: " + message); });
  }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>>,
                           std::ptrdiff_t) override {}
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign>) override {}
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse>) override {}
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse>) override {}
  void onCertificateReceived(std::string) override {}

private:
  // On the GUI thread.
  void show(const std::string& text) {
    label_->setText(QString::fromStdString(text));
    std::cout << text;
  }

  QLabel* label_;
};

class CheckoutListener : public donivera::InjectorListener {
public:
  void onWidgetReady(int step) override {
    std::cout << "page " << step << " is ready\n";
    QCoreApplication::quit(); // a shop would keep going
  }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    std::cout << widgetId << (checked ? " adds " : " removes ") << donationAmount << " ("
              << donationId << ")\n";
  }
};

} // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "no display\n";
    return 77;
  }
  // Qt WebEngine asks for this before the application is made.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }
  QMainWindow window;
  auto* page = new QWidget(&window);
  window.setCentralWidget(page);
  window.resize(480, 760);
  auto* ngos = new QLabel("Loading NGOs…", page);
  ngos->setGeometry(0, 0, 480, 120);
  auto* panel = new QLabel("Your order: 2 items, 24.50 EUR", page);
  panel->setGeometry(0, 140, 480, 600);
  window.show();

  // The labels outlive the listener's use of them: the window stays until the loop ends.
  auto api = sdk.getAPIClient(std::make_shared<NgoListView>(ngos));
  api->getAvailableNGOs();

  // The panel's parent widget takes the web view, at the panel's geometry, raised above it.
  auto container = donivera::platform::QtView::wrap(panel);
  auto widget = donivera::WidgetBuilder().amount(250).lang("ENG").orderCode("SHOP-1001").build();
  auto injector = sdk.getInjector(container, *widget, std::make_shared<CheckoutListener>());
  injector->initialStep();
  return app.exec();
}
