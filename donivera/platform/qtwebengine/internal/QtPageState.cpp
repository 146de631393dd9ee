// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/internal/QtPageState.h"

#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEnginePage>

namespace donivera::platform::internal {
namespace {

constexpr const char* kFailedKey = "doniveraFailedLoad";

} // namespace

std::string committedAddress(const QWebEnginePage* page) {
  if (page == nullptr) {
    return {};
  }
  const QWebEngineHistoryItem item = page->history()->currentItem();
  if (!item.isValid() || item.url() == page->property(kFailedKey).toUrl()) {
    return {};
  }
  return item.url().toString(QUrl::FullyEncoded).toStdString();
}

void setFailedLoad(QWebEnginePage* page, const QUrl& url) {
  page->setProperty(kFailedKey, url);
}

std::string shownAddress(const QWebEnginePage* page) {
  return page != nullptr ? page->url().toString(QUrl::FullyEncoded).toStdString() : std::string();
}

} // namespace donivera::platform::internal
