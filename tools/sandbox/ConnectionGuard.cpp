// SPDX-License-Identifier: Apache-2.0
#include "ConnectionGuard.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace donivera::sandbox {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a record for each TLS connection and ends the connection when it exceeds a time, size or
// count limit. OpenSSL reports records through a callback; the first incoming one creates the
// connection's record, which lives in a slot on the SSL object until that is freed. The server's
// calls to headRead and answered switch the record between its head and body phases, which decides
// the bounds that apply. Only the per-address counts are shared between connections, and a mutex
// guards them.
std::string peerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // Stays "?" if the socket has no readable peer or another address family; all such connections
  // share one count.
  char text[INET6_ADDRSTRLEN] = "?";
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    }
  }
  return text;
}

} // namespace

int ConnectionGuard::connectionIndex() {
  // One slot on every SSL for the guard's record of its connection; freed with the SSL.
  static const int index =
      SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &ConnectionGuard::release);
  return index;
}

// `deadline` belongs to the head while `headPending` is true and to the body afterwards. `counted`
// tells release whether there is a per-address count to take back.
struct ConnectionGuard::Connection {
  ConnectionGuard* guard = nullptr;
  int fd = -1;
  std::string peer;
  bool counted = false;
  bool headPending = true;
  bool dropped = false;
  Clock::time_point deadline;
  std::size_t headBytes = 0;
};

ConnectionGuard::ConnectionGuard(Limits limits, Note note)
    : limits_(limits), note_(std::move(note)) {}

void ConnectionGuard::attach(SSL_CTX* ctx) {
  // Reserves the slot before connections start to need it.
  connectionIndex();
  SSL_CTX_set_msg_callback(ctx, &ConnectionGuard::onRecord);
  SSL_CTX_set_msg_callback_arg(ctx, this);
}

ConnectionGuard::Connection* ConnectionGuard::open(SSL* ssl) {
  auto* c = new Connection;
  c->guard = this;
  c->fd = SSL_get_fd(ssl);
  c->peer = peerAddress(c->fd);
  c->deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
  SSL_set_ex_data(ssl, connectionIndex(), c);
  std::size_t open = 0;
  {
    std::lock_guard lock(mutex_);
    // The count includes this connection, so with a limit of 96 the 97th is dropped. It stays
    // counted until release, even when dropped.
    open = ++perPeer_[c->peer];
    c->counted = true;
  }
  // Done after the lock is given up, because drop calls the note function, which is the caller's
  // code.
  if (open > limits_.connectionsPerPeer) {
    drop(*c, "more than " + std::to_string(limits_.connectionsPerPeer) +
                 " connections from this address");
  }
  return c;
}

void ConnectionGuard::release(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  auto* c = static_cast<Connection*>(ptr);
  // OpenSSL also calls this for an SSL whose slot was never filled.
  if (c == nullptr) {
    return;
  }
  if (c->counted) {
    std::lock_guard lock(c->guard->mutex_);
    auto it = c->guard->perPeer_.find(c->peer);
    // Erasing at zero keeps the map no larger than the number of addresses with open connections.
    if (it != c->guard->perPeer_.end() && --it->second == 0) {
      c->guard->perPeer_.erase(it);
    }
  }
  delete c;
}

void ConnectionGuard::onRecord(int writing, int, int type, const void* bytes, std::size_t length,
                               SSL* ssl, void* self) {
  // Only headers of incoming records count; a TLS record header is 5 bytes long.
  if (writing != 0 || type != SSL3_RT_HEADER || length < 5) {
    return;
  }
  auto* guard = static_cast<ConnectionGuard*>(self);
  auto* c = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()));
  if (c == nullptr) {
    c = guard->open(ssl);
  }
  if (c->dropped) {
    return;
  }
  // After the head only the time matters, and it is checked when a record arrives.
  if (!c->headPending) {
    if (Clock::now() > c->deadline) {
      guard->drop(*c, "request body not complete after " +
                          std::to_string(guard->limits_.bodySeconds) + " s");
    }
    return;
  }
  const auto* header = static_cast<const unsigned char*>(bytes);
  // Bytes 3 and 4 hold the payload length, high byte first: 0x01 and 0x02 give 258, so 263 with
  // the header. Handshake records before the first request use up the same budget.
  c->headBytes += 5 + (static_cast<std::size_t>(header[3]) << 8 | header[4]);
  if (c->headBytes > guard->limits_.headBytes) {
    guard->drop(*c, "request head above " + std::to_string(guard->limits_.headBytes) + " bytes");
  } else if (Clock::now() > c->deadline) {
    guard->drop(*c, "request head not complete after " +
                        std::to_string(guard->limits_.headSeconds) + " s");
  }
}

void ConnectionGuard::drop(Connection& c, const std::string& why) {
  // Set first, so that records still arriving are ignored and the connection is counted and
  // reported once.
  c.dropped = true;
  ++dropped_;
  // httplib owns the descriptor and closes it; a shut-down socket makes its next read fail.
  shutdown(c.fd, SHUT_RDWR);
  if (note_) {
    note_("dropped a connection from " + c.peer + ": " + why);
  }
}

void ConnectionGuard::headRead(const SSL* ssl) {
  if (ssl == nullptr) {
    return;
  }
  if (auto* c = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()))) {
    c->headPending = false;
    c->deadline = Clock::now() + std::chrono::seconds(limits_.bodySeconds);
  }
}

void ConnectionGuard::answered(const SSL* ssl) {
  if (ssl == nullptr) {
    return;
  }
  if (auto* c = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()))) {
    c->headPending = true;
    c->headBytes = 0;
    // The deadline covers both the wait and the head that follows: 5 + 10 = 15 seconds with the
    // default limits.
    c->deadline = Clock::now() + std::chrono::seconds(limits_.idleSeconds + limits_.headSeconds);
  }
}

} // namespace donivera::sandbox
