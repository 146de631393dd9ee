// SPDX-License-Identifier: Apache-2.0
// The donation widget over a shop's order panel in a GTK 4 window, and the NGOs of a Donor API
// answer in a label beside it. The widget's listener runs on the GTK main thread; the Donor API's
// on a library thread, so it hands its work to the main context with g_main_context_invoke. This
// program ends once the first page is ready and the answer is shown.
#include <donivera/api/DonorAPI.h>
#include <donivera/platform/webkitgtk6/Gtk4View.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <donivera/widget/InjectorListener.h>
#include <donivera/widget/WidgetBuilder.h>
#include <donivera/widget/WidgetInjector.h>
#include <functional>
#include <gtk/gtk.h>
#include <iostream>
#include <memory>

namespace {

GMainLoop* loop = nullptr;
int shown = 0; // on the UI thread only: the page, then the answer, or the other way round

void oneMoreShown() {
  if (++shown == 2) {
    g_main_loop_quit(loop); // a shop would keep going
  }
}

// Runs `work` on the thread of GTK's main context: at once when called there, else soon.
void runOnUiThread(std::function<void()> work) {
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)));
}

class CheckoutListener : public donivera::InjectorListener {
public:
  void onWidgetReady(int step) override {
    std::cout << "page " << step << " is ready\n"; // on the UI thread: the window may be touched
    oneMoreShown();
  }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    std::cout << widgetId << (checked ? " adds " : " removes ") << donationAmount << " ("
              << donationId << ")\n";
  }
};

class NgoLabel : public donivera::DonorListener {
public:
  explicit NgoLabel(GtkLabel* label) : label_(label) {}

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>> ngos) override {
    std::string text; // built here, on the library thread: no GTK call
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
  // On the UI thread.
  void show(const std::string& text) {
    gtk_label_set_text(label_, text.c_str());
    std::cout << text;
    oneMoreShown();
  }

  GtkLabel* label_;
};

} // namespace

int main() {
  if (!gtk_init_check()) { // GTK 4 takes no arguments
    std::cerr << "no display\n";
    return 77;
  }
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }

  // GTK 4 has no gtk_main: a GMainLoop (or a GtkApplication) runs the main context.
  loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);
  GtkWidget* panel = gtk_label_new("Your order: 2 items, 24.50 EUR");
  gtk_widget_set_size_request(panel, 480, 600);
  GtkWidget* ngos = gtk_label_new("Loading NGOs…");
  gtk_fixed_put(GTK_FIXED(fixed), ngos, 490, 0);
  // As in GTK 3, the container's parent is the GtkFixed it sits in.
  auto parent = donivera::platform::Gtk4View::wrap(fixed);
  auto container = donivera::platform::Gtk4View::wrap(panel, {0, 0, 480, 600});
  parent->addSubview(container);
  gtk_window_present(GTK_WINDOW(window));

  auto widget = donivera::WidgetBuilder().amount(250).lang("ENG").orderCode("SHOP-1001").build();
  auto injector = sdk.getInjector(container, *widget, std::make_shared<CheckoutListener>());
  injector->initialStep();
  // The label outlives the listener's use of it: the window stays until the loop ends.
  auto api = sdk.getAPIClient(std::make_shared<NgoLabel>(GTK_LABEL(ngos)));
  api->getAvailableNGOs();
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
