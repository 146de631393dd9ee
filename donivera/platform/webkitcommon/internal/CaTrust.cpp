// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/CaTrust.h"

#include "donivera/platform/internal/PageOrigin.h"

namespace donivera::platform::internal {
namespace {

// Whether the authority in `caFile` signed `certificate` for the host and port of `uri`.
bool signedBy(const std::string& caFile, GUri* uri, GTlsCertificate* certificate) {
  const int port = g_uri_get_port(uri);
  GSocketConnectable* identity =
      g_network_address_new(g_uri_get_host(uri), port > 0 ? guint16(port) : 443);
  GTlsCertificate* authority = g_tls_certificate_new_from_file(caFile.c_str(), nullptr);
  bool ok = false;
  if (authority != nullptr) {
    ok = g_tls_certificate_verify(certificate, identity, authority) == 0;
    g_object_unref(authority);
  }
  g_object_unref(identity);
  return ok;
}

} // namespace

std::optional<std::string> hostTrustedThrough(const ExtraAuthority& authority, const char* uri,
                                              GTlsCertificate* certificate) {
  if (authority.caFile.empty() || uri == nullptr || !isHttpsOnHost(uri, authority.host)) {
    return std::nullopt;
  }
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> host;
  if (signedBy(authority.caFile, parsed, certificate)) {
    host = g_uri_get_host(parsed);
  }
  g_uri_unref(parsed);
  return host;
}

std::vector<std::pair<std::string, GTlsCertificate*>>& trustedCertificates() {
  // Never freed: the web views of the process may use them until it ends.
  static auto* trusted = new std::vector<std::pair<std::string, GTlsCertificate*>>;
  return *trusted;
}

void rememberTrusted(const std::string& host, GTlsCertificate* certificate) {
  auto& trusted = trustedCertificates();
  for (const auto& [known, kept] : trusted) {
    if (known == host && g_tls_certificate_is_same(kept, certificate)) {
      return; // a refused retry trusts it again; keep one copy
    }
  }
  trusted.emplace_back(host, G_TLS_CERTIFICATE(g_object_ref(certificate)));
}

} // namespace donivera::platform::internal
