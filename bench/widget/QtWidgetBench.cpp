// SPDX-License-Identifier: Apache-2.0
// What showing the widget costs a Qt host: from initialStep to onWidgetReady(1) through the SDK
// (the host made and torn down each time, as getInjector would make it), and in the same run a
// bare QWebEngineView loading the same page until the same message; their ratio, and the memory
// Qt WebEngine's processes hold (resident memory summed over the render processes; the GPU
// thread runs in the host). The bare view hears the page the cheapest way a Qt host can: one
// user script that turns its post into a console line. It trusts the sandbox's certificate for
// the sandbox's host only, as a host would pin it. Needs a display:
//   xvfb-run -a build/release/bench/widget/widget_bench_qt
#include "ProcessFigures.h"
#include "SandboxTestSupport.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/qtwebengine/QtView.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"
#include "tests/support/QtTestLoop.h"

#include <QApplication>
#include <QLabel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using donivera::testing::runUntil;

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
    window.resize(400, 600);
    container = new QLabel("order", &window);
    container->setGeometry(0, 0, 400, 600);
    window.show();
  }
  QWidget window;
  QLabel* container;
};

// The SDK's way to the first page: an injector over the window's container, ready to be heard.
std::shared_ptr<donivera::WidjectInjector>
showFirstPage(Window& w, const std::shared_ptr<donivera::InjectorListener>& listener) {
  auto injector =
      std::make_shared<donivera::WidjectInjector>(donivera::platform::QtView::wrap(w.container),
                                                  *donivera::WidgetBuilder().amount(250).build());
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
      if (!runUntil([&] { return listener->ready; })) {
        state.SkipWithError("no ready1 from the page");
        return;
      }
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  record(state, "sdk", total);
}

// The bare host's page: the post arrives as a console line.
class BarePage : public QWebEnginePage {
public:
  BarePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
      const QUrl url = error.url();
      if (url.host() == "127.0.0.1" && url.port() == sandbox().port()) {
        error.acceptCertificate();
      } else {
        error.rejectCertificate();
      }
    });
  }
  bool ready = false;

protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    ready = ready || (message.startsWith("dnv ") && message.contains("ready1"));
  }
};

constexpr const char* kBareBridge =
    "window.webkit = {messageHandlers: {widgetCallback: {postMessage: function (m) {"
    " console.log('dnv ' + (typeof m === 'string' ? m : JSON.stringify(m))); }}}};";

void BM_BareWebEngineLoadToReady(benchmark::State& state) {
  double total = 0;
  const QUrl address(QString::fromStdString(pageAddress()));
  for (auto _ : state) {
    auto start = Clock::now();
    {
      Window w;
      // Off the record and new each time, as the SDK's host makes its own.
      QWebEngineProfile profile;
      QWebEngineScript bridge;
      bridge.setSourceCode(kBareBridge);
      bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
      bridge.setWorldId(QWebEngineScript::MainWorld);
      profile.scripts()->insert(bridge);
      bool ok = false;
      {
        auto* view = new QWebEngineView(&w.window);
        auto* page = new BarePage(&profile, view);
        view->setPage(page);
        view->setGeometry(0, 0, 400, 600);
        view->show();
        page->load(address);
        ok = runUntil([&] { return page->ready; });
        delete view; // the page before its profile
      }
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
    runUntil([&] { return listener->ready; });
    state.counters["web_processes_MiB"] = double(donivera::bench::descendantsRssKb()) / 1024.0;
    state.counters["host_MiB"] = double(donivera::bench::processStatusField("VmRSS:")) / 1024.0;
  }
}

// Interleaved, so that both see the same warm caches and the same machine load.
BENCHMARK(BM_SdkInitialStepToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWebEngineLoadToReady)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SdkInitialStepToReady)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWebEngineLoadToReady)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WidgetShownMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::cerr << "widget_bench_qt: no display; run under xvfb-run" << std::endl;
    return 1;
  }
  // Chromium's sandbox does not start as root; a benchmark run there does without it.
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  }
  // Chromium logs each certificate it asks us about; the figures are the output here.
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  donivera::Settings::setWidgetHost("127.0.0.1:" + std::to_string(sandbox().port()));
  donivera::Settings::setCaFile(sandbox().caFile());
  donivera::DoniveraSDK::sharedInstance().setWidgetId("dnv-sandbox-widget");
  std::cout << "widget_bench_qt: pages from donivera-sandbox at 127.0.0.1:" << sandbox().port()
            << std::endl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (meanMs.count("sdk") && meanMs.count("bare") && meanMs["bare"] > 0) {
    std::printf("Qt 6 WebEngine: initialStep to ready1: SDK %.1f ms, bare web view %.1f ms, "
                "ratio %.3f (aim: within 1.1)\n",
                meanMs["sdk"], meanMs["bare"], meanMs["sdk"] / meanMs["bare"]);
  }
  return 0;
}
