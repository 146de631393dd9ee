// SPDX-License-Identifier: Apache-2.0
#include "FaultEffects.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace donivera::sandbox {

namespace {

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// httplib does not hand out the connection's socket, so find it by its two ports. -1 when it is
// not found.
int connectionSocket(const httplib::Request& req) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) {
    return -1;
  }
  int found = -1;
  while (const dirent* entry = readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(fds)) {
      continue;
    }
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

// Aborts the TCP connection at once with a RST, as a crashed peer or a middlebox would: on Linux
// connecting a TCP socket to AF_UNSPEC disconnects it. httplib still owns and closes the
// descriptor; its later writes simply fail.
void resetConnection(int fd) {
  if (fd < 0) {
    return;
  }
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  (void)connect(fd, &unspecified, sizeof unspecified);
}

} // namespace

void FaultEffects::hangUpAfter(httplib::Response& res, std::string text, const std::string& type) {
  // Connection: close alone is not enough for httplib, which would read the next request; a
  // provider that reports failure after the last byte makes it drop the connection.
  auto body = std::make_shared<std::string>(std::move(text));
  res.set_header("Connection", "close");
  res.set_content_provider(body->size(), type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             sink.write(body->data() + offset, length);
                             return false;
                           });
}

void FaultEffects::apply(const Fault& f, RouteAnswer& a, const httplib::Request& req,
                         httplib::Response& res, const Pause& pause) {
  auto body = std::make_shared<std::string>(std::move(a.body));
  switch (f.kind) {
  case FaultKind::Latency:
  case FaultKind::Stall:
  case FaultKind::Status:
    res.set_content(std::move(*body), a.contentType);
    return;
  case FaultKind::NonJson:
    res.set_content("<html><body><h1>Down for maintenance</h1></body></html>",
                    "text/html; charset=utf-8");
    return;
  case FaultKind::NonUtf8: {
    // Break the first string value, so that the answer is still JSON in shape but not UTF-8.
    std::size_t at = body->find("\":\"");
    if (at == std::string::npos) {
      *body = "{\"message\":\"\xff\xfe\xc3\x28\"}";
    } else {
      body->insert(at + 3, "\xff\xfe\xc3\x28");
    }
    res.set_content(std::move(*body), a.contentType);
    return;
  }
  case FaultKind::Close:
    hangUpAfter(res, std::move(*body), a.contentType);
    return;
  case FaultKind::Reset: {
    std::size_t cut = std::min(f.bytes, body->size() / 2);
    int socket = connectionSocket(req);
    res.set_content_provider(
        body->size(), a.contentType,
        [body, cut, socket](std::size_t, std::size_t, httplib::DataSink& sink) {
          if (cut > 0) {
            sink.write(body->data(), cut);
          }
          resetConnection(socket);
          return false;
        });
    return;
  }
  case FaultKind::Trickle: {
    std::size_t piece = f.bytes;
    int ms = f.ms;
    res.set_content_provider(
        body->size(), a.contentType,
        [pause, body, piece, ms](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::size_t n = std::min(piece, length);
          if (!sink.write(body->data() + offset, n)) {
            return false;
          }
          return offset + n >= body->size() || pause(ms);
        });
    return;
  }
  case FaultKind::Huge: {
    static const std::string head = "{\"items\":[],\"total\":0,\"padding\":\"";
    static const std::string tail = "\"}";
    std::size_t total = std::max(f.bytes, head.size() + tail.size());
    res.set_content_provider(
        total, RouteAnswer::kJsonType,
        [total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          static const std::string filler(64 * 1024, 'x');
          std::size_t padEnd = total - tail.size();
          if (offset < head.size()) {
            return sink.write(head.data() + offset, head.size() - offset);
          }
          if (offset < padEnd) {
            return sink.write(filler.data(), std::min({length, padEnd - offset, filler.size()}));
          }
          return sink.write(tail.data() + (offset - padEnd), total - offset);
        });
    return;
  }
  }
}

} // namespace donivera::sandbox
