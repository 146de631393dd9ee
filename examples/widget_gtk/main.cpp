// SPDX-License-Identifier: Apache-2.0
// A small GTK host: a shop window whose order panel the donation widget covers. It prints each
// listener call; the button shows the confirmation page. Point it at donivera-sandbox with the
// settings the sandbox prints (DONIVERA_WIDGET_HOST, DONIVERA_CA_FILE) and the widget id in
// ApiKeys.plist next to the program, or in this example's own variable WIDGET_GTK_WIDGET_ID
// (not an SDK setting: the SDK reads the widget id only from the key file or setWidgetId).
//
//   widget_gtk [--quit-after N]   quit after N listener calls (for unattended runs), or 60 s
//
// Without a display it exits with 77.
#include "donivera/platform/webkitgtk/GtkView.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/InjectorListener.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <iostream>
#include <memory>
#include <string>

namespace {

int quitAfter = 0; // 0: run until the window closes
int calls = 0;

void counted() {
  if (quitAfter > 0 && ++calls >= quitAfter) {
    gtk_main_quit();
  }
}

// Listener calls arrive on the GTK main thread, so touching widgets here is fine.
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
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "widget_gtk: no display (try xvfb-run -a)" << std::endl;
    return 77; // what the test runner reads as skipped
  }
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    std::cout << "widget_gtk: no ApiKeys.plist with API_KEY and WIDGET_ID next to the program"
              << std::endl;
  }
  if (const char* wid = std::getenv("WIDGET_GTK_WIDGET_ID")) {
    sdk.setWidgetId(wid);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Shop checkout");
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget* button = gtk_button_new_with_label("Confirm order");
  gtk_widget_set_size_request(button, 200, 36);
  gtk_fixed_put(GTK_FIXED(fixed), button, 10, 10);
  GtkWidget* order = gtk_label_new("Your order: 2 items, 24,50 EUR");
  gtk_widget_set_size_request(order, 500, 690);

  // The widget covers the order panel: the panel is the container, the GtkFixed its parent.
  auto parent = donivera::platform::GtkView::wrap(fixed);
  auto container = donivera::platform::GtkView::wrap(order, {10, 56, 500, 690});
  parent->addSubview(container);

  auto widget = donivera::WidgetBuilder().amount(250).lang("ENG").orderCode("SHOP-1001").build();
  std::cout << *widget << std::endl;
  auto injector = sdk.getInjector(container, *widget, std::make_shared<PrintingListener>());

  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<donivera::WidjectInjector*>(data)->confirmation();
                   }),
                   injector.get());
  gtk_widget_show_all(window);
  injector->initialStep();
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        if (quitAfter > 0) {
          std::cout << "widget_gtk: gave up waiting" << std::endl;
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return 0;
}
