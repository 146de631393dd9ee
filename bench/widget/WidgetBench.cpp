// SPDX-License-Identifier: Apache-2.0
// What showing the widget costs a GTK host: from initialStep to onWidgetReady(1) through the SDK
// (the host made and torn down each time, as getInjector would make it), and in the same run a
// bare WebKitGTK view of the same toolkit loading the same page until the same message; their
// ratio, and the memory the web view's processes hold (resident memory summed over WebKit's
// processes, so pages they share count once per process). Built once for GTK 3 (widget_bench)
// and once for GTK 4 (widget_bench_gtk4, DONIVERA_WEBKIT_API=6): the two cannot share a process.
// Needs a display:
//   xvfb-run -a build/release/bench/widget/widget_bench
//   xvfb-run -a build/release/bench/widget/widget_bench_gtk4
#include "ProcessFigures.h"
#include "SandboxTestSupport.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#if DONIVERA_WEBKIT_API == 6
#include "donivera/platform/webkitgtk6/Gtk4View.h"
#else
#include "donivera/platform/webkitgtk/GtkView.h"
#endif
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"
#include "tests/support/GtkTestLoop.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using donivera::testing::runMainLoopUntil;

#if DONIVERA_WEBKIT_API == 6
using View = donivera::platform::Gtk4View;
constexpr const char* kToolkit = "GTK 4, WebKitGTK 6.0";

GtkWidget* newWindow(GtkWidget* fixed) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);
  return window;
}
void showWindow(GtkWidget* window) {
  gtk_window_present(GTK_WINDOW(window));
}
void destroyWindow(GtkWidget* window) {
  gtk_window_destroy(GTK_WINDOW(window));
}
#else
using View = donivera::platform::GtkView;
constexpr const char* kToolkit = "GTK 3, WebKitGTK 4.1";

GtkWidget* newWindow(GtkWidget* fixed) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  return window;
}
void showWindow(GtkWidget* window) {
  gtk_widget_show_all(window);
}
void destroyWindow(GtkWidget* window) {
  gtk_widget_destroy(window);
}
#endif

donivera::sandbox::testing::TestSandbox& sandbox() {
  static auto* sb = [] {
    donivera::sandbox::Options o;
    o.keepAliveSeconds = 1;
    return new donivera::sandbox::testing::TestSandbox(o);
  }();
  return *sb;
}

std::string pageAddress() {
  return donivera::WidgetBuilder().amount(250).build()->step1url();
}

class ReadyListener : public donivera::InjectorListener {
public:
  void onWidgetReady(int step) override { ready = ready || step == 1; }
  void onWidgetStatus(const std::string&, bool, std::int64_t, const std::string&) override {}
  bool ready = false;
};

struct Window {
  Window() {
    fixed = gtk_fixed_new();
    window = newWindow(fixed);
    container = gtk_label_new("order");
    gtk_widget_set_size_request(container, 400, 600);
    gtk_fixed_put(GTK_FIXED(fixed), container, 0, 0);
    showWindow(window);
  }
  ~Window() { destroyWindow(window); }
  GtkWidget* window;
  GtkWidget* fixed;
  GtkWidget* container;
};

// The SDK's way to the first page: an injector over the window's container, ready to be heard.
std::shared_ptr<donivera::WidjectInjector>
showFirstPage(Window& w, const std::shared_ptr<donivera::InjectorListener>& listener) {
  auto injector = std::make_shared<donivera::WidjectInjector>(
      View::wrap(w.container), *donivera::WidgetBuilder().amount(250).build());
  injector->addListener(listener);
  injector->configureWebkit();
  injector->initialStep();
  return injector;
}

std::map<std::string, double> meanMs;

void record(benchmark::State& state, const std::string& name, double totalMs) {
  meanMs[name] = totalMs / double(state.iterations());
  state.counters["ms"] = meanMs[name];
}

void BM_SdkInitialStepToReady(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Window w;
      auto listener = std::make_shared<ReadyListener>();
      auto injector = showFirstPage(w, listener);
      if (!runMainLoopUntil([&] { return listener->ready; })) {
        state.SkipWithError("no ready1 from the page");
        return;
      }
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  record(state, "sdk", total);
}

#if DONIVERA_WEBKIT_API == 6
void onBareMessage(WebKitUserContentManager*, JSCValue* v, gpointer ready) {
#else
void onBareMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer ready) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
#endif
  if (jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    *static_cast<bool*>(ready) =
        *static_cast<bool*>(ready) || std::string(s).find("ready1") != std::string::npos;
    g_free(s);
  }
}

void BM_BareWebKitLoadToReady(benchmark::State& state) {
  double total = 0;
  const std::string address = pageAddress();
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Window w;
      bool ready = false;
      WebKitUserContentManager* ucm = webkit_user_content_manager_new();
      g_signal_connect(ucm, "script-message-received::widgetCallback", G_CALLBACK(&onBareMessage),
                       &ready);
#if DONIVERA_WEBKIT_API == 6
      // The certificate the SDK's first run accepted, as a host would pin it.
      WebKitNetworkSession* context = webkit_network_session_new_ephemeral();
      for (const auto& [host, cert] : donivera::platform::internal::trustedCertificates()) {
        webkit_network_session_allow_tls_certificate_for_host(context, cert, host.c_str());
      }
      webkit_user_content_manager_register_script_message_handler(ucm, "widgetCallback", nullptr);
      GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", context,
                                                "user-content-manager", ucm, nullptr));
#else
      WebKitWebContext* context = webkit_web_context_new_ephemeral();
      for (const auto& [host, cert] : donivera::platform::internal::trustedCertificates()) {
        webkit_web_context_allow_tls_certificate_for_host(context, cert, host.c_str());
      }
      webkit_user_content_manager_register_script_message_handler(ucm, "widgetCallback");
      GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", ucm, nullptr));
#endif
      gtk_widget_set_size_request(view, 400, 600);
      gtk_fixed_put(GTK_FIXED(w.fixed), view, 0, 0);
      gtk_widget_show(view);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
      bool ok = runMainLoopUntil([&] { return ready; });
      g_signal_handlers_disconnect_by_data(ucm, &ready);
      g_object_unref(ucm);
      g_object_unref(context);
      if (!ok) {
        state.SkipWithError("no ready1 from the page");
        return;
      }
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  record(state, "bare", total);
}

void BM_WidgetShownMemory(benchmark::State& state) {
  for (auto _ : state) {
    Window w;
    auto listener = std::make_shared<ReadyListener>();
    auto injector = showFirstPage(w, listener);
    runMainLoopUntil([&] { return listener->ready; });
    state.counters["web_processes_MiB"] = double(donivera::bench::descendantsRssKb()) / 1024.0;
    state.counters["host_MiB"] = double(donivera::bench::processStatusField("VmRSS:")) / 1024.0;
  }
}

// Interleaved, so that both see the same warm caches and the same machine load.
BENCHMARK(BM_SdkInitialStepToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWebKitLoadToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdkInitialStepToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWebKitLoadToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WidgetShownMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  std::string why = donivera::testing::displayUnavailable();
  if (!why.empty()) {
    std::cerr << "widget_bench: " << why << std::endl;
    return 1;
  }
  donivera::Settings::setWidgetHost("127.0.0.1:" + std::to_string(sandbox().port()));
  donivera::Settings::setCaFile(sandbox().caFile());
  donivera::DoniveraSDK::sharedInstance().setWidgetId("dnv-sandbox-widget");
  std::cout << "widget_bench: pages from donivera-sandbox at 127.0.0.1:" << sandbox().port()
            << "; the first SDK run accepts its certificate" << std::endl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (meanMs.count("sdk") && meanMs.count("bare") && meanMs["bare"] > 0) {
    std::printf("%s: initialStep to ready1: SDK %.1f ms, bare web view %.1f ms, ratio %.3f "
                "(aim: within 1.1)\n",
                kToolkit, meanMs["sdk"], meanMs["bare"], meanMs["sdk"] / meanMs["bare"]);
  }
  return 0;
}
