// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/QtWebView.h"

#include "donivera/platform/qtwebengine/QtWebViewConfiguration.h"
#include "donivera/platform/qtwebengine/internal/QtCaTrust.h"
#include "donivera/platform/qtwebengine/internal/QtPageState.h"
#include "donivera/platform/qtwebengine/internal/QtUserContentController.h"

#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace donivera::platform {
namespace {

// Keeps the profile alive for as long as the page that uses it: a child of the page, so it goes
// only once the page itself is gone.
class ProfileKeeper : public QObject {
public:
  ProfileKeeper(QWebEnginePage* page, std::shared_ptr<QWebEngineProfile> profile)
      : QObject(page), profile_(std::move(profile)) {}

private:
  std::shared_ptr<QWebEngineProfile> profile_;
};

// Chromium's "the load was replaced by another" (net::ERR_ABORTED): nothing failed.
constexpr int kAborted = -3;

} // namespace

// What the page's signals need; shared with them, as the page may outlive this view.
struct QtWebView::Hooks {
  std::weak_ptr<QtWebViewConfiguration> configuration;
  LoadFailureHandler loadFailed;
  std::string requested; // the address as it was handed to load()
  bool loading = false;

  // The address in the form it was asked for when it is that one, so that it reads the same.
  std::string spelled(const QUrl& url) const {
    if (!requested.empty() && QUrl(QString::fromStdString(requested)) == url) {
      return requested;
    }
    return url.toString(QUrl::FullyEncoded).toStdString();
  }
};

QtWebView::QtWebView(QWebEngineView* view, Rect frame,
                     std::shared_ptr<QtWebViewConfiguration> configuration)
    : QtView(view, frame), configuration_(std::move(configuration)),
      hooks_(std::make_shared<Hooks>()) {
  hooks_->configuration = configuration_;
  view->resize(int(frame.width), int(frame.height));
}

std::shared_ptr<QtWebView> QtWebView::make(Rect frame,
                                           std::shared_ptr<QtWebViewConfiguration> configuration) {
  auto* view = new QWebEngineView();
  auto* page = new QWebEnginePage(configuration->profile().get(), view);
  new ProfileKeeper(page, configuration->profile());
  configuration->qtController()->attach(page);
  view->setPage(page);
  std::shared_ptr<QtWebView> made(new QtWebView(view, frame, std::move(configuration)));
  auto hooks = made->hooks_;
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [hooks, page] {
    hooks->loading = true;
    internal::setFailedLoad(page, {});
  });
  QObject::connect(page, &QWebEnginePage::loadFinished, page,
                   [hooks](bool) { hooks->loading = false; });
  QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                   [hooks, page](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
                         info.errorCode() == kAborted) {
                       return;
                     }
                     internal::setFailedLoad(page, info.url());
                     if (!hooks->loadFailed) {
                       return;
                     }
                     auto handler = hooks->loadFailed; // it may replace itself, or end this view
                     handler(hooks->spelled(info.url()), info.errorString().toStdString());
                   });
  QObject::connect(
      page, &QWebEnginePage::certificateError, page, [hooks](QWebEngineCertificateError error) {
        auto configuration = hooks->configuration.lock();
        // Only the authority's own host may lean on it. Accepting goes on with the same load:
        // nothing is loaded again, so nothing can loop.
        if (configuration && internal::trustedThrough(configuration->extraAuthority(), error.url(),
                                                      error.certificateChain())) {
          error.acceptCertificate();
        } else {
          error.rejectCertificate();
        }
      });
  remember(made);
  return made;
}

QtWebView::~QtWebView() {
  hooks_->loadFailed = nullptr;
  // A parent keeps its child; a web view in none is ours to end.
  if (QWidget* view = widget(); view != nullptr && view->parentWidget() == nullptr) {
    delete view;
  }
}

QWebEngineView* QtWebView::webEngineView() const {
  return static_cast<QWebEngineView*>(widget());
}

void QtWebView::load(const std::string& address) {
  hooks_->requested = address;
  if (QWebEngineView* view = webEngineView()) {
    view->page()->load(QUrl(QString::fromStdString(address)));
  }
}

void QtWebView::setLoadFailureHandler(LoadFailureHandler handler) {
  hooks_->loadFailed = std::move(handler);
}

std::shared_ptr<WebViewConfiguration> QtWebView::configuration() const {
  return configuration_;
}

std::string QtWebView::currentAddress() const {
  QWebEngineView* view = webEngineView();
  if (view == nullptr) {
    return {};
  }
  const std::string committed = internal::committedAddress(view->page());
  return committed.empty() ? committed : hooks_->spelled(QUrl(QString::fromStdString(committed)));
}

bool QtWebView::isLoading() const {
  return hooks_->loading;
}

} // namespace donivera::platform
