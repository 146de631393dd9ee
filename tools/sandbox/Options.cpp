// SPDX-License-Identifier: Apache-2.0
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace donivera::sandbox {

// Turns the command line into Options and supplies the values that depend on other options.
// parseCommandLine() fills a local Options and hands it over only once every argument has passed,
// so a caller can tell running from exiting by whether options is set; otherwise message and
// exitCode say how to leave. Default keys and widget ids are put in when they are asked for, not
// while parsing, so the first one given replaces the default and does not join it.
std::vector<std::string> Options::acceptedKeys() const {
  return apiKeys.empty() ? std::vector<std::string>{kDefaultApiKey} : apiKeys;
}

std::vector<std::string> Options::acceptedWidgets() const {
  return widgetIds.empty() ? std::vector<std::string>{kDefaultWidgetId} : widgetIds;
}

// An explicit number is returned as it is, even above the number of threads. For example, 128
// threads reserve max(8, 4) = 8 and leave 120, 8 threads reserve 4 and leave 4, and 1 thread
// reserves none and leaves 1.
std::size_t Options::peerConnections() const {
  if (connectionsPerPeer != 0) {
    return connectionsPerPeer;
  }
  // A sixteenth of the workers (at least 4, or half of a small pool) stays free for others: one
  // client alone, as a load test from this machine is, still gets nearly all of them.
  std::size_t reserve = std::max(threads / 16, std::min<std::size_t>(4, threads / 2));
  // The reserve cannot exceed the thread count, so the unsigned subtraction does not wrap; the
  // lower bound of 1 covers a count of zero.
  return std::max<std::size_t>(1, threads - reserve);
}

// Printed for --help and after every complaint. The defaults in it are plain text, so a changed
// default in Options has to be changed here too.
std::string usage() {
  return R"(usage: donivera-sandbox [options]

A local HTTPS stand-in for the Donivera REST API v3 and the widget pages.

  --port N           port to listen on (0, the default, picks a free one)
  --bind ADDR        address to listen on (default 127.0.0.1)
  --host NAME        extra name for the generated certificate (repeatable)
  --ca-out FILE      write the generated CA certificate there
  --cert FILE        serve this certificate (PEM) instead of generating one; needs --key
  --key FILE         private key (PEM) of --cert
  --ca FILE          CA to announce in DONIVERA_CA_FILE with --cert (default: the cert itself)
  --data FILE        catalogue of NGOs and campaigns (JSON) instead of the built-in one
  --state FILE       keep donations and counters in this SQLite file across restarts
  --api-key KEY      accepted API key (repeatable; default dnv-sandbox-key)
  --widget-id ID     accepted widget id (repeatable; default dnv-sandbox-widget)
  --write-keys DIR   write DIR/ApiKeys.plist with the first key and widget id
  --fault JSON       install a fault at start, as POST /_sandbox/faults takes it (repeatable)
  --threads N        worker threads; each open keep-alive connection holds one (default 128)
  --max-body BYTES   largest request body accepted (default 1048576)
  --peer-connections N
                     open connections one peer address may hold (default: all but 1/16 of
                     the workers, at least 4)
  --journal N        requests kept for GET /_sandbox/requests, the newest (default 1000)
  --quiet            no request log on standard error
  --help             this text
)";
}

namespace {

// Succeeds only if the whole text is one decimal number: "80x" stops early, an empty text has no
// digits, and a value too large for long long is reported as out of range. A minus sign is
// accepted, so callers must check the lower bound themselves.
bool toNumber(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

ParsedOptions parseCommandLine(int argc, const char* const* argv) {
  ParsedOptions result;
  Options opts;
  // Returns a copy of result with no options and exit code 2, so each error can leave the parser
  // in a single statement.
  auto fail = [&](std::string message) {
    result.options.reset();
    result.exitCode = 2;
    result.message = std::move(message) + "\n" + usage();
    return result;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Help ends parsing at once with exit code 0 and no options; arguments after it are not looked
    // at, while an error before it has already won.
    if (arg == "--help" || arg == "-h") {
      result.message = usage();
      return result;
    }
    if (arg == "--quiet") {
      opts.requestLog = false;
      continue;
    }
    // The options without a value are dealt with above, so whatever gets here needs one more
    // argument. An unknown option in last place ends here too, hence the wording.
    if (i + 1 >= argc) {
      return fail("donivera-sandbox: " + std::string(arg) + " needs a value or is unknown");
    }
    // The next argument is the value even if it starts with dashes, and the extra step of i keeps
    // it from being read as an option.
    std::string value = argv[++i];
    long long number = 0;
    if (arg == "--port") {
      if (!toNumber(value, number) || number < 0 || number > 65535) {
        return fail("donivera-sandbox: --port wants 0..65535");
      }
      opts.port = static_cast<int>(number);
    } else if (arg == "--threads") {
      if (!toNumber(value, number) || number < 1 || number > 4096) {
        return fail("donivera-sandbox: --threads wants 1..4096");
      }
      opts.threads = static_cast<std::size_t>(number);
    } else if (arg == "--peer-connections") {
      // Zero is refused because in connectionsPerPeer it means that peerConnections() works the
      // number out.
      if (!toNumber(value, number) || number < 1 || number > 1'000'000) {
        return fail("donivera-sandbox: --peer-connections wants 1..1000000");
      }
      opts.connectionsPerPeer = static_cast<std::size_t>(number);
    } else if (arg == "--journal") {
      if (!toNumber(value, number) || number < 1 || number > 10'000'000) {
        return fail("donivera-sandbox: --journal wants 1..10000000");
      }
      opts.journalEntries = static_cast<std::size_t>(number);
    } else if (arg == "--max-body") {
      if (!toNumber(value, number) || number < 1) {
        return fail("donivera-sandbox: --max-body wants a positive byte count");
      }
      opts.maxBodyBytes = static_cast<std::size_t>(number);
    } else if (arg == "--bind") {
      opts.bind = value;
    } else if (arg == "--host") {
      opts.hosts.push_back(value);
    } else if (arg == "--ca-out") {
      opts.caOut = value;
    } else if (arg == "--cert") {
      opts.certFile = value;
    } else if (arg == "--key") {
      opts.keyFile = value;
    } else if (arg == "--ca") {
      opts.caFile = value;
    } else if (arg == "--data") {
      opts.dataFile = value;
    } else if (arg == "--state") {
      opts.stateFile = value;
    } else if (arg == "--api-key") {
      opts.apiKeys.push_back(value);
    } else if (arg == "--widget-id") {
      opts.widgetIds.push_back(value);
    } else if (arg == "--write-keys") {
      opts.writeKeysDir = value;
    } else if (arg == "--fault") {
      opts.faults.push_back(value);
    } else {
      return fail("donivera-sandbox: unknown option " + std::string(arg));
    }
  }
  // True when exactly one of the two is given; both or neither is fine.
  if (opts.certFile.empty() != opts.keyFile.empty()) {
    return fail("donivera-sandbox: --cert and --key go together");
  }
  result.options = std::move(opts);
  return result;
}

} // namespace donivera::sandbox
