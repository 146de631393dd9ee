// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include "donivera/platform/webkitcommon/internal/WebKit.h"

namespace donivera::platform::internal {

/// From now on keeps, on `view` itself, the address of the last document it committed. Kept on
/// the widget so that it is known for as long as the widget can post, whoever wraps it.
void keepCommittedAddress(WebKitWebView* view);

/// That address; empty before the first commit.
std::string committedAddress(WebKitWebView* view);

} // namespace donivera::platform::internal
