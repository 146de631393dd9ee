// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/QtWebViewConfiguration.h"

#include "donivera/platform/qtwebengine/internal/QtUserContentController.h"

#include <QWebEngineProfile>

namespace donivera::platform {

QtWebViewConfiguration::QtWebViewConfiguration()
    // No name: off the record. Deleted later, once the pages that hold it are gone.
    : profile_(new QWebEngineProfile(), [](QWebEngineProfile* p) { p->deleteLater(); }),
      controller_(std::make_shared<internal::QtUserContentController>(profile_)) {}

QtWebViewConfiguration::~QtWebViewConfiguration() = default;

std::shared_ptr<UserContentController> QtWebViewConfiguration::userContentController() const {
  return controller_;
}

void QtWebViewConfiguration::setMessageSenders(MessageSenderRule rule) {
  controller_->setMessageSenders(std::move(rule));
}

} // namespace donivera::platform
