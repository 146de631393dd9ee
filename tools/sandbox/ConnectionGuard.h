// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct crypto_ex_data_st CRYPTO_EX_DATA;

namespace donivera::sandbox {

/// Bounds what one connection can hold, which httplib leaves open: a deadline for the whole
/// request head and one for the body (its read time-out counts each read alone), a byte budget
/// for the head, and a cap on the connections of one peer address. It watches the TLS records as
/// they arrive and drops a connection that goes past a bound by shutting its socket down.
/// Thread-safe; each connection is only ever touched by the worker that serves it.
class ConnectionGuard {
public:
  struct Limits {
    int headSeconds = 10;                // from connect, or from the end of the idle wait
    int idleSeconds = 5;                 // the keep-alive wait before a next request
    int bodySeconds = 30;                // from the end of the head
    std::size_t headBytes = 64 * 1024;   // TLS record bytes until the head is in
    std::size_t connectionsPerPeer = 96; // open connections of one address
  };
  using Note = std::function<void(const std::string&)>;

  /// `note` hears one line for each connection dropped.
  ConnectionGuard(Limits limits, Note note);
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  /// Watches every connection made through this context from now on. The guard must outlive
  /// every connection of it.
  void attach(SSL_CTX* ctx);
  /// The request head of this connection is read: the body's deadline counts from now.
  void headRead(const SSL* ssl);
  /// An answer went out: the next head gets a fresh budget and deadline after the idle wait.
  void answered(const SSL* ssl);

  std::size_t dropped() const { return dropped_; }
  const Limits& limits() const { return limits_; }

private:
  struct Connection;
  static void onRecord(int writing, int version, int type, const void* bytes, std::size_t length,
                       SSL* ssl, void* self);
  static void release(void* parent, void* ptr, CRYPTO_EX_DATA* data, int index, long argl,
                      void* argp);
  static int connectionIndex();
  Connection* open(SSL* ssl);
  void drop(Connection& c, const std::string& why);

  Limits limits_;
  Note note_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> perPeer_;
  std::atomic<std::size_t> dropped_{0};
};

} // namespace donivera::sandbox
