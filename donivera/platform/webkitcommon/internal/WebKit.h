// SPDX-License-Identifier: Apache-2.0
#pragma once

// The WebKitGTK API this copy of the shared pieces is built for: 4.1 (GTK 3) or 6.0 (GTK 4).
// Both name their types and calls alike where these pieces use them.
#if DONIVERA_WEBKIT_API == 6
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif
