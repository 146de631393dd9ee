// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace donivera::platform::internal {

/// Whether `chain` (server certificate first) may be trusted for `url` through `authority`: the
/// address is https on the authority's host and port, and the authority's CA file signed the
/// chain for that host.
bool trustedThrough(const ExtraAuthority& authority, const QUrl& url,
                    const QList<QSslCertificate>& chain);

} // namespace donivera::platform::internal
