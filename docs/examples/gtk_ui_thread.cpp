// SPDX-License-Identifier: Apache-2.0
// A GTK window that lists the NGOs. The listener is called on a library thread, where GTK must
// not be touched: it copies what it needs and hands the work to the GTK main loop with
// g_idle_add, which any thread may call.
#include <donivera/api/DonorAPI.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <functional>
#include <gtk/gtk.h>
#include <iostream>
#include <memory>

namespace {

// Runs `work` on the thread of GTK's main loop, soon.
void runOnUiThread(std::function<void()> work) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)));
}

class NgoListView : public donivera::DonorListener {
public:
  explicit NgoListView(GtkLabel* label) : label_(label) {}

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
    // This program shows one answer and ends; an app would keep running.
    gtk_main_quit();
  }

  GtkLabel* label_;
};

} // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display\n";
    return 77;
  }
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* label = gtk_label_new("Loading NGOs…");
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);

  // The label outlives the listener's use of it: the window stays until the loop ends.
  auto api = sdk.getAPIClient(std::make_shared<NgoListView>(GTK_LABEL(label)));
  api->getAvailableNGOs();
  gtk_main();
  return 0;
}
