// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QUrl>
#include <string>

class QWebEnginePage;

namespace donivera::platform::internal {

/// The address of the document `page` committed last: its history's current entry. Empty before
/// the first, and while the page shows Chromium's error page for a load that failed (which
/// commits under the failed address).
std::string committedAddress(const QWebEnginePage* page);

/// Kept on the page itself: the load of `url` failed, and the page shows the error page for it
/// until the next load starts (an empty url).
void setFailedLoad(QWebEnginePage* page, const QUrl& url);

/// The address `page` shows: it moves to a load we started as soon as it starts, while the old
/// document may still run.
std::string shownAddress(const QWebEnginePage* page);

} // namespace donivera::platform::internal
