// SPDX-License-Identifier: Apache-2.0
// One target per parser operation, chosen at build time by DONIVERA_FUZZ_OPERATION, so each
// grows its own corpus. Every operation must return, whole, for any bytes.
#include "donivera/model/ResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Whatever came in, a record's nested records exist.
[[maybe_unused]] void checkCampaign(const std::shared_ptr<donivera::Campaign>& c) {
  check(c && c->location && c->collection_objective && c->collection_objective->distribution &&
        c->beneficiaries && c->counters && c->texts);
  for (const auto& media : c->mediaList) {
    check(media != nullptr);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const donivera::ResponseParser parser;
#if DONIVERA_FUZZ_OPERATION == 1
  for (const auto& ngo : parser.parseNGOs(body)) {
    check(ngo != nullptr);
  }
#elif DONIVERA_FUZZ_OPERATION == 2
  for (const auto& campaign : parser.parseCampaigns(body)) {
    checkCampaign(campaign);
  }
#elif DONIVERA_FUZZ_OPERATION == 3
  checkCampaign(parser.parseCampaign(body));
#elif DONIVERA_FUZZ_OPERATION == 4
  const auto donation = parser.parseDonationResponse(body);
  check(donation && donation->campaign_counters);
#elif DONIVERA_FUZZ_OPERATION == 5
  (void)parser.parseCertificateResponse(body);
#elif DONIVERA_FUZZ_OPERATION == 6
  const auto error = parser.parseError(body);
  check(error != nullptr);
  for (const auto& field : error->fields) {
    check(field != nullptr);
  }
#else
#error "DONIVERA_FUZZ_OPERATION names no parser operation"
#endif
  return 0;
}
