// SPDX-License-Identifier: Apache-2.0
// A small GTK 4 host: a shop window whose order panel the donation widget covers. It prints each
// listener call; the button shows the confirmation page. Point it at donivera-sandbox with the
// settings the sandbox prints (DONIVERA_WIDGET_HOST, DONIVERA_CA_FILE) and the widget id in
// ApiKeys.plist next to the program, or in this example's own variable WIDGET_GTK_WIDGET_ID
// (not an SDK setting: the SDK reads the widget id only from the key file or setWidgetId).
//
//   widget_gtk4 [--quit-after N]   quit after N listener calls (for unattended runs), or 60 s
//
// Without a display it exits with 77.
#include "donivera/platform/webkitgtk6/Gtk4View.h"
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
GtkApplication* app = nullptr;
// The injector lives as long as the window: GTK 4 runs the loop inside g_application_run.
std::shared_ptr<donivera::WidjectInjector> injector;

void counted() {
  if (quitAfter > 0 && ++calls >= quitAfter) {
    g_application_quit(G_APPLICATION(app));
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

void activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Shop checkout");
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 760);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);

  GtkWidget* button = gtk_button_new_with_label("Confirm order");
  gtk_widget_set_size_request(button, 200, 36);
  gtk_fixed_put(GTK_FIXED(fixed), button, 10, 10);
  GtkWidget* order = gtk_label_new("Your order: 2 items, 24,50 EUR");
  gtk_widget_set_size_request(order, 500, 690);

  // The widget covers the order panel: the panel is the container, the GtkFixed its parent.
  auto parent = donivera::platform::Gtk4View::wrap(fixed);
  auto container = donivera::platform::Gtk4View::wrap(order, {10, 56, 500, 690});
  parent->addSubview(container);

  auto widget = donivera::WidgetBuilder().amount(250).lang("ENG").orderCode("SHOP-1001").build();
  std::cout << *widget << std::endl;
  injector = donivera::DoniveraSDK::sharedInstance().getInjector(
      container, *widget, std::make_shared<PrintingListener>());

  g_signal_connect(button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer) { injector->confirmation(); }), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  injector->initialStep();
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        if (quitAfter > 0) {
          std::cout << "widget_gtk4: gave up waiting" << std::endl;
          g_application_quit(G_APPLICATION(app));
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") == 0) {
      quitAfter = std::atoi(argv[i + 1]);
    }
  }
  // Asked before the application starts, which would abort without a display.
  if (!gtk_init_check()) {
    std::cerr << "widget_gtk4: no display (try xvfb-run -a)" << std::endl;
    return 77; // what the test runner reads as skipped
  }
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    std::cout << "widget_gtk4: no ApiKeys.plist with API_KEY and WIDGET_ID next to the program"
              << std::endl;
  }
  if (const char* wid = std::getenv("WIDGET_GTK_WIDGET_ID")) {
    sdk.setWidgetId(wid);
  }

  // Not unique: a second shop window is a second program, not a message to the first.
  app = gtk_application_new("com.example.ShopCheckout", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(&activate), nullptr);
  // Our options are ours: GApplication is handed none of them.
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  injector.reset();
  g_object_unref(app);
  return status;
}
