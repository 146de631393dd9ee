// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/JsonDocument.h"

#include "donivera/platform/internal/FreedMemory.h"
#include "donivera/platform/json/internal/JsonNodeAccess.h"
#include "donivera/platform/json/internal/NumberReading.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <simdjson.h>
#include <thread>
#include <vector>

namespace donivera::platform {
namespace {

// A parser keeps its buffers between parses and is not thread-safe: one per thread. The tape and
// strings of each text go into the document's own storage, so documents outlive later parses.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

// Each document's tape and strings are sized by its text. Allocating them afresh for every answer
// cost more than the parse itself (page faults, and malloc consolidating the records' small frees
// each time), so a thread keeps a few finished documents for reuse. Larger ones are let go, and
// so are the parser's own buffers (a padded copy of the text and its index) once a text that size
// is read: otherwise every thread would hold more than its largest answer's size for its life.
// A thread that reads large texts one after another is the exception: there the fresh mappings
// cost a third of every parse, so from the second large text in a row it keeps one large
// document and the parser's buffers, up to a cap, and lets them go at its next ordinary text.
constexpr std::size_t kPooledDocuments = 2;
constexpr std::size_t kPooledCapacity = std::size_t{1} << 20; // bytes of text
constexpr std::size_t kKeptLargeText = std::size_t{1} << 30;

thread_local bool poolGone = false;       // set once this thread's pool is destroyed at thread exit
thread_local std::size_t largestText = 0; // the longest text this thread has parsed
thread_local bool lastTextLarge = false;  // whether this thread's previous text was large

// Below this, what a thread leaves behind is not worth a walk over the heaps.
constexpr std::size_t kTrimmedAtThreadExit = std::size_t{64} << 10;

struct DocumentPool {
  std::vector<simdjson::dom::document> documents;
  simdjson::dom::document large; // kept only while large texts follow each other
  ~DocumentPool() {
    poolGone = true;
    documents.clear();
    large = simdjson::dom::document();
    // The parser went just before. The allocator keeps what a thread freed in that thread's heap
    // after the thread has gone, so background threads that leave when idle would otherwise keep
    // their buffers resident for good.
    if (largestText >= kTrimmedAtThreadExit) {
      returnFreedMemory();
    }
  }
};

DocumentPool& threadPool() {
  thread_local DocumentPool pool;
  return pool;
}

// A parser gets its first buffers from simdjson's process-wide implementation objects, which exit
// destroys; a parser that has them needs nothing global to parse. Detached background threads may
// still be delivering while the process exits, so once exit has begun a parser is no longer
// equipped: its thread stays parked instead (exit ends it), like the background queue's threads.
struct ExitGate {
  std::mutex mutex;
  std::condition_variable idle;
  int equipping = 0;
  bool closed = false;
  std::thread::id exitingThread;
};

// Never destroyed: threads may reach it while the process exits.
ExitGate& exitGate() {
  static auto* gate = new ExitGate;
  return *gate;
}

void closeAtExit() {
  auto& gate = exitGate();
  std::unique_lock lock(gate.mutex);
  gate.closed = true;
  gate.exitingThread = std::this_thread::get_id();
  gate.idle.wait(lock, [&] { return gate.equipping == 0; });
}

// Gives a parser that has no buffers yet its first ones. False on the thread that is running
// exit, once the gate has closed; any other thread never returns from here then.
bool equip(simdjson::dom::parser& parser, std::size_t size) {
  auto& gate = exitGate();
  {
    std::unique_lock lock(gate.mutex);
    if (gate.closed) {
      if (std::this_thread::get_id() == gate.exitingThread) {
        return false;
      }
      gate.idle.wait(lock, [] { return false; });
    }
    ++gate.equipping;
  }
  const bool equipped = !parser.allocate(std::max<std::size_t>(size, 64));
  // Registered once simdjson's objects exist, so that it runs before exit destroys them.
  static const bool closesAtExit = std::atexit(closeAtExit) == 0;
  (void)closesAtExit;
  {
    std::lock_guard lock(gate.mutex);
    --gate.equipping;
  }
  gate.idle.notify_all();
  return equipped;
}

bool refusedNumber(simdjson::error_code error) {
  return error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE;
}

} // namespace

struct JsonDocument::Impl {
  simdjson::dom::document document;
  JsonNode root;
  bool keepLarge = false; // a large document goes back to the thread for the next large text

  explicit Impl(std::size_t textSize) {
    if (poolGone) {
      return;
    }
    auto& pool = threadPool();
    if (textSize > kPooledCapacity && pool.large.capacity() > 0) {
      document = std::move(pool.large);
      pool.large = simdjson::dom::document();
    } else if (!pool.documents.empty()) {
      document = std::move(pool.documents.back());
      pool.documents.pop_back();
    }
  }
  ~Impl() {
    if (poolGone || document.capacity() == 0) {
      return;
    }
    auto& pool = threadPool();
    if (document.capacity() <= kPooledCapacity) {
      if (pool.documents.size() < kPooledDocuments) {
        pool.documents.push_back(std::move(document));
      }
    } else if (keepLarge && pool.large.capacity() == 0) {
      pool.large = std::move(document);
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

JsonDocument::JsonDocument(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonDocument JsonDocument::parse(std::string_view text) {
  const bool large = text.size() > kPooledCapacity;
  const bool keepLarge = large && lastTextLarge && text.size() <= kKeptLargeText;
  lastTextLarge = large;
  if (!large && !poolGone) {
    // The run of large texts is over: what it kept goes.
    threadPool().large = simdjson::dom::document();
  }
  auto impl = std::make_unique<Impl>(text.size());
  impl->keepLarge = keepLarge;
  if (text.empty()) {
    return JsonDocument(std::move(impl));
  }
  largestText = std::max(largestText, text.size());
  auto& parser = threadParser();
  if (!large && parser.capacity() > kPooledCapacity) {
    parser = simdjson::dom::parser();
  }
  if (parser.capacity() == 0 && !equip(parser, text.size())) {
    return JsonDocument(std::move(impl));
  }
  simdjson::dom::element root;
  auto error = parser.parse_into_document(impl->document, text.data(), text.size()).get(root);
  if (refusedNumber(error)) {
    // simdjson refuses integers beyond 64 bits and numbers beyond a double, which would spoil the
    // whole text over one figure; write those as saturated doubles and try once more.
    if (const auto tamed = internal::tameHugeNumbers(text)) {
      error = parser.parse_into_document(impl->document, tamed->data(), tamed->size()).get(root);
    }
  }
  if (parser.capacity() > kPooledCapacity && !keepLarge) {
    // Before the records are built, so that their peak does not stack on these buffers.
    parser = simdjson::dom::parser();
  }
  if (!error) {
    impl->root = JsonNodeAccess::wrap(root);
  }
  return JsonDocument(std::move(impl));
}

JsonNode JsonDocument::root() const noexcept {
  return impl_ ? impl_->root : JsonNode();
}

} // namespace donivera::platform
