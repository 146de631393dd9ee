// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace donivera {

/// Process-wide settings of the library: where the widget pages and the two API hosts live, which
/// extra certificate authority to trust, and where the host's resources (the key file) are.
///
/// Each value starts from its environment variable when that is set, else from a placeholder
/// default, and can be changed in code at any time; the library reads the current value each time
/// it builds an address or sends a request. A host value may carry a port ("localhost:8443").
///
/// @par Thread safety
/// Every getter and setter may be called from any thread.
class Settings {
public:
  /// Environment variable names, read once when the settings are first used (and again by
  /// `reset()`). This one is for `widgetHost()`.
  static constexpr const char* kWidgetHostVar = "DONIVERA_WIDGET_HOST";
  /// For `apiHost()`.
  static constexpr const char* kApiHostVar = "DONIVERA_API_HOST";
  /// For `sandboxApiHost()`.
  static constexpr const char* kSandboxApiHostVar = "DONIVERA_SANDBOX_API_HOST";
  /// For `caFile()`.
  static constexpr const char* kCaFileVar = "DONIVERA_CA_FILE";
  /// For `resourceDir()`.
  static constexpr const char* kResourceDirVar = "DONIVERA_RESOURCE_DIR";
  /// For `backgroundThreadCap()`.
  static constexpr const char* kBackgroundThreadCapVar = "DONIVERA_BACKGROUND_THREADS";
  /// For `maxAnswerElements()`.
  static constexpr const char* kMaxAnswerElementsVar = "DONIVERA_MAX_ANSWER_ELEMENTS";
  /// For `maxHostConnections()`.
  static constexpr const char* kMaxHostConnectionsVar = "DONIVERA_MAX_HOST_CONNECTIONS";

  /// Defaults used when neither the environment nor the host sets a value. This one is the
  /// default of `widgetHost()`.
  static constexpr const char* kDefaultWidgetHost = "widget.donivera.example";
  /// The default of `apiHost()`.
  static constexpr const char* kDefaultApiHost = "api.donivera.example";
  /// The default of `sandboxApiHost()`.
  static constexpr const char* kDefaultSandboxApiHost = "sandbox.api.donivera.example";
  /// The default of `backgroundThreadCap()`.
  static constexpr std::size_t kDefaultBackgroundThreadCap = 64;
  /// The default of `maxAnswerElements()`.
  static constexpr std::size_t kDefaultMaxAnswerElements = 250000;
  /// The default of `maxHostConnections()`.
  static constexpr std::size_t kDefaultMaxHostConnections = 64;

  /// The host that serves the widget pages (host[:port]).
  static std::string widgetHost();
  /// Replaces `widgetHost()` from the next page address on.
  static void setWidgetHost(std::string host);

  /// The production REST API host (host[:port]).
  static std::string apiHost();
  /// Replaces `apiHost()` from the next request address on.
  static void setApiHost(std::string host);

  /// The sandbox REST API host (host[:port]).
  static std::string sandboxApiHost();
  /// Replaces `sandboxApiHost()` from the next request address on.
  static void setSandboxApiHost(std::string host);

  /// A PEM file with one more certificate authority to trust, or empty for the system store only.
  /// It adds a trust anchor; it never turns verification off.
  static std::string caFile();
  /// Replaces `caFile()` from the next request on; empty trusts the system store only.
  static void setCaFile(std::string path);

  /// The folder that holds the host's "ApiKeys.plist"; by default the running executable's folder.
  static std::string resourceDir();
  /// Replaces `resourceDir()` for the next time the key file is read.
  static void setResourceDir(std::string path);

  /// The most threads the background queue of API requests runs at once; requests beyond it wait
  /// their turn in submission order. After a lower value, threads above it leave as their
  /// requests end. At least 1: 0, and an environment value that is not a whole number, give the
  /// default.
  static std::size_t backgroundThreadCap();
  /// Replaces `backgroundThreadCap()`; 0 restores the default.
  static void setBackgroundThreadCap(std::size_t cap);
  /// The most connections the library keeps open to one API host, each carrying one request at
  /// a time; more requests to the host wait for one to come free, within their time-out. A POST
  /// takes a new connection in place of an idle one, never beside it. The default is the
  /// background thread cap's default, so that no request of the queue waits for a connection
  /// (bench/load/README.md has the figures). At least 1: 0, and an environment value that is not
  /// a whole number, give the default. After a lower value, the extra connections close at the
  /// next request to the host, or as their requests end.
  static std::size_t maxHostConnections();
  /// Replaces `maxHostConnections()`; 0 restores the default.
  static void setMaxHostConnections(std::size_t connections);
  /// How many records and list entries (NGOs, campaigns, languages, media items, logo versions,
  /// error fields) the parser builds from one answer; the rest of a larger answer is left out,
  /// with one console line. A page of 100 campaigns needs a few thousand. At the default, no
  /// answer under the transport's size cap makes the library hold more than 1 GiB (see
  /// docs/reliability.md). An environment value that is no whole number is ignored.
  static std::size_t maxAnswerElements();
  /// Replaces `maxAnswerElements()` from the next answer parsed on.
  static void setMaxAnswerElements(std::size_t elements);

  /// Forgets every value set in code and reads the environment variables again.
  static void reset();
};

} // namespace donivera
