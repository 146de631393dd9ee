// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/internal/QtCaTrust.h"

#include "donivera/platform/internal/PageOrigin.h"

#include <QByteArray>
#include <QHostAddress>
#include <memory>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace donivera::platform::internal {
namespace {

// Decides whether a certificate chain can be accepted on the strength of one extra CA file. The
// address is checked first, then OpenSSL verifies the leaf against a store holding that file
// alone, with the host name or IP bound to the check. Every failure along the way returns false,
// and these deleters free the OpenSSL objects on each exit.
struct Free {
  void operator()(X509* x) const { X509_free(x); }
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

X509* fromDer(const QSslCertificate& certificate) {
  const QByteArray der = certificate.toDer();
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
  // d2i_X509 advances the pointer it is given, hence the local one; the caller owns the result,
  // null if parsing fails.
  return d2i_X509(nullptr, &bytes, der.size());
}

} // namespace

bool trustedThrough(const ExtraAuthority& authority, const QUrl& url,
                    const QList<QSslCertificate>& chain) {
  const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
  if (authority.caFile.empty() || chain.isEmpty() || !isHttpsOnHost(address, authority.host)) {
    return false;
  }
  std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
  // The authority's file alone: the system store is the web view's own business.
  if (!store || X509_STORE_load_file(store.get(), authority.caFile.c_str()) != 1) {
    return false;
  }
  std::unique_ptr<X509, Free> leaf(fromDer(chain.front()));
  std::unique_ptr<STACK_OF(X509), Free> intermediates(sk_X509_new_null());
  if (!leaf || !intermediates) {
    return false;
  }
  // Starts at 1 because entry 0 is the leaf. These only help build a path and are not trust
  // anchors.
  for (qsizetype i = 1; i < chain.size(); ++i) {
    if (X509* c = fromDer(chain[i])) {
      sk_X509_push(intermediates.get(), c);
    }
  }
  // Declared last so that it is freed before the store, leaf and stack it borrows.
  std::unique_ptr<X509_STORE_CTX, Free> context(X509_STORE_CTX_new());
  if (!context ||
      X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    return false;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  const QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (QHostAddress(url.host()).isNull()) {
    X509_VERIFY_PARAM_set1_host(param, host.constData(), std::size_t(host.size()));
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
  }
  return X509_verify_cert(context.get()) == 1;
}

} // namespace donivera::platform::internal
