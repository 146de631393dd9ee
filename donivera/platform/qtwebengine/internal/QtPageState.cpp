// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/internal/QtPageState.h"

#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEnginePage>

namespace donivera::platform::internal {
namespace {

// Reads a page's committed and history addresses, telling a real document from an error page by
// the failed url stored under this key as a dynamic property, which lives and dies with the page.
constexpr const char* kFailedKey = "doniveraFailedLoad";

} // namespace

std::string committedAddress(const QWebEnginePage* page) {
  // With no failure recorded the property reads as an empty url, which cannot match because an
  // empty page url has already returned.
  if (page == nullptr || page->url().isEmpty() ||
      page->url() == page->property(kFailedKey).toUrl()) {
    return {};
  }
  return page->url().toString(QUrl::FullyEncoded).toStdString();
}

std::string historyAddress(const QWebEnginePage* page) {
  if (page == nullptr) {
    return {};
  }
  const QWebEngineHistoryItem item = page->history()->currentItem();
  return item.isValid() ? item.url().toString(QUrl::FullyEncoded).toStdString() : std::string();
}

void setFailedLoad(QWebEnginePage* page, const QUrl& url) {
  page->setProperty(kFailedKey, url);
}

} // namespace donivera::platform::internal
