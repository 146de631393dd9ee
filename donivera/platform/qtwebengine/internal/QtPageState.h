// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QUrl>
#include <string>

class QWebEnginePage;

namespace donivera::platform::internal {

/// The address of the document `page` committed last. Qt has no commit signal; its url() moves
/// when a load commits, not when it starts. Empty before the first, and while the page shows
/// Chromium's error page for a load that failed (which commits under the failed address).
std::string committedAddress(const QWebEnginePage* page);

/// The address of the page's current history entry, which moves to a step back or forward in
/// history as soon as that starts, while the old document may still run.
std::string historyAddress(const QWebEnginePage* page);

/// Kept on the page itself: the load of `url` failed, and the page shows the error page for it
/// until the next load starts (an empty url).
void setFailedLoad(QWebEnginePage* page, const QUrl& url);

} // namespace donivera::platform::internal
