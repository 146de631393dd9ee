// SPDX-License-Identifier: Apache-2.0
// The donation widget over a shop's order panel in a GTK window. The listener runs on the GTK main
// thread, so it may touch the window directly. This program ends once the first page is ready;
// a shop keeps the window and shows the confirmation page after the order.
#include <donivera/platform/webkitgtk/GtkView.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <donivera/widget/InjectorListener.h>
#include <donivera/widget/WidgetBuilder.h>
#include <donivera/widget/WidgetInjector.h>
#include <gtk/gtk.h>
#include <iostream>

namespace {

class CheckoutListener : public donivera::InjectorListener {
public:
  void onWidgetReady(int step) override {
    std::cout << "page " << step << " is ready\n";
    gtk_main_quit(); // a shop would keep going
  }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    // Keep donationId with the order: it cancels the donation or asks for its certificate.
    std::cout << widgetId << (checked ? " adds " : " removes ") << donationAmount << " ("
              << donationId << ")\n";
  }
};

} // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display\n";
    return 77;
  }
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) { // the widget id comes from ApiKeys.plist too
    return 1;
  }

  // The order panel sits in a GtkFixed; the widget will lie over it, at its place and size.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  GtkWidget* panel = gtk_label_new("Your order: 2 items, 24.50 EUR");
  gtk_widget_set_size_request(panel, 480, 600);
  auto parent = donivera::platform::GtkView::wrap(fixed);
  auto container = donivera::platform::GtkView::wrap(panel, {0, 0, 480, 600});
  parent->addSubview(container);
  gtk_widget_show_all(window);

  // 2.50 EUR (250 cents) offered on the first page, tied to the shop's order.
  auto widget = donivera::WidgetBuilder()
                    .amount(250)
                    .currency("EUR")
                    .lang("ENG")
                    .orderCode("SHOP-1001")
                    .build();
  auto injector = sdk.getInjector(container, *widget, std::make_shared<CheckoutListener>());
  injector->initialStep(); // later, after the order: injector->confirmation()
  gtk_main();
  return 0;
}
