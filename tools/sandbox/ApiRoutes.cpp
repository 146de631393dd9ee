// SPDX-License-Identifier: Apache-2.0
#include "ApiRoutes.h"

#include "RequestChecks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <httplib.h>
#include <openssl/evp.h>

namespace donivera::sandbox {

namespace {

// Serves the REST API: checks the key, matches the path segments and method, and lets one handler
// fill the RouteAnswer. Reads join ready-made catalogue texts with live counters from the donation
// store, while writes check the body, gather the complaints in a `fields` object and touch the
// store only if that stayed empty. A donation is stored with a digest of the key that made it, and
// cancelling or certifying it later compares that digest with the one of the request's key.
constexpr int kDefaultLimit = 20;
// A larger limit is refused, not cut down: limit=101 gives a 400 that names the field.
constexpr int kMaxLimit = 100;

// The members of the donor text the library sends; nothing else of a body is kept.
constexpr std::array<const char*, 17> kDonorMembers{
    "donation_id",      "donor_name",          "donor_lastname",      "donor_documentNumber",
    "donor_email",      "donor_directionType", "donor_directionName", "donor_directionNumber",
    "donor_stairs",     "donor_floor",         "donor_door",          "donor_phone",
    "donor_postalCode", "donor_city",          "donor_province",      "donor_country",
    "donor_companyName"};

// offset and limit: absent gives the default; anything but a plain number in range is refused.
bool readPaging(const httplib::Request& req, std::size_t& offset, std::size_t& limit,
                Json& fields) {
  // Writes the value to `out` and a complaint to `fields` when it does not fit. The check on `end`
  // refuses trailing characters: "1x" parses as 1 but stops before the x. An empty value fails in
  // from_chars itself, so "offset=" is refused while a missing offset gives the default.
  auto read = [&](const char* key, long long lo, long long hi, long long dflt, long long& out) {
    out = dflt;
    if (!req.has_param(key)) {
      return;
    }
    std::string v = req.get_param_value(key);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out < lo || out > hi) {
      fields[key] =
          "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    }
  };
  long long o = 0, l = 0;
  read("offset", 0, 1'000'000'000, 0, o);
  read("limit", 1, kMaxLimit, kDefaultLimit, l);
  // After a refusal these may be meaningless, as -2 turns into a huge unsigned number, so callers
  // must return on false before using them. `fields` has to come in empty, since the result only
  // asks whether it still is.
  offset = static_cast<std::size_t>(o);
  limit = static_cast<std::size_t>(l);
  return fields.empty();
}

} // namespace

ApiRoutes::ApiRoutes(const Catalogue& catalogue, DonationStore& store,
                     std::vector<std::string> keys)
    : catalogue_(catalogue), store_(store), keys_(std::move(keys)) {}

// Compares the whole header value, case included, with the configured keys. No scheme is stripped,
// so "Bearer " before a good key makes it unknown.
bool ApiRoutes::keyAccepted(const httplib::Request& req) const {
  if (!req.has_header("Authorization")) {
    return false;
  }
  const std::string& sent = req.get_header_value("Authorization");
  return std::find(keys_.begin(), keys_.end(), sent) != keys_.end();
}

// Keeps the first 16 bytes of the SHA-256 as 32 hex digits after the prefix, 39 characters in all.
// Owners are compared as text, so changing the length or the format would cut stored donations off
// from their keys.
std::string ApiRoutes::ownerOf(const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  return out;
}

bool ApiRoutes::owns(const httplib::Request& req, const DonationRecord& d) const {
  return d.owner.empty() || d.owner == ownerOf(req.get_header_value("Authorization"));
}

void ApiRoutes::route(const httplib::Request& req, const std::vector<std::string>& p,
                      RouteAnswer& a) const {
  // The key comes before the path, so an unknown path with a bad key answers 401 and not 404.
  if (!keyAccepted(req)) {
    a.error(401, "unauthorized", "Missing or unknown API key in Authorization");
    return;
  }
  const std::string& m = req.method;
  // Writes the 405 itself when the method differs, so a caller has only to skip its handler on
  // false.
  auto only = [&](const char* method) {
    if (m != method) {
      a.wrongMethod(method);
      return false;
    }
    return true;
  };
  // The number of segments tells the routes apart, with "v3" at index 0. For example
  // /v3/ngos/N/campaigns/C has five parts, the NGO at 2 and the campaign at 4.
  if (p.size() == 2 && p[1] == "ngos") {
    if (only("GET")) {
      listNgos(req, a);
    }
  } else if (p.size() == 4 && p[1] == "ngos" && p[3] == "campaigns") {
    if (only("GET")) {
      listCampaigns(req, p[2], a);
    }
  } else if (p.size() == 5 && p[1] == "ngos" && p[3] == "campaigns") {
    if (only("GET")) {
      campaignDetails(p[2], p[4], a);
    }
  } else if (p.size() == 2 && p[1] == "donations") {
    if (only("POST")) {
      addDonation(req, a);
    }
  } else if (p.size() == 3 && p[1] == "donations" && !p[2].empty()) {
    if (only("DELETE")) {
      cancelDonation(req, p[2], a);
    }
  } else if (p.size() == 2 && p[1] == "certificates") {
    if (only("POST")) {
      requestCertificate(req, a);
    }
  } else {
    a.notFound();
  }
}

void ApiRoutes::listNgos(const httplib::Request& req, RouteAnswer& a) const {
  std::size_t offset = 0, limit = 0;
  Json fields = Json::object();
  if (!readPaging(req, offset, limit, fields)) {
    a.error(400, "invalid_request", "Bad paging values", std::move(fields));
    return;
  }
  const auto& all = catalogue_.ngoTexts();
  std::string page = "[";
  // `i` starts at `offset`, so the subtraction cannot wrap. With offset=1 and limit=1 only index 1
  // passes, as index 2 gives 1 < 1. An offset past the end leaves the page as "[]".
  for (std::size_t i = offset; i < all.size() && i - offset < limit; ++i) {
    if (i != offset) {
      page += ',';
    }
    page += all[i];
  }
  page += ']';
  a.text(200, std::move(page));
}

void ApiRoutes::listCampaigns(const httplib::Request& req, const std::string& ngoId,
                              RouteAnswer& a) const {
  // Looked up before the paging is read, so an unknown NGO gives 404 even when the paging values
  // are bad too.
  if (catalogue_.findNgo(ngoId) == nullptr) {
    a.error(404, "not_found", "No NGO with this id");
    return;
  }
  std::size_t offset = 0, limit = 0;
  Json fields = Json::object();
  if (!readPaging(req, offset, limit, fields)) {
    a.error(400, "invalid_request", "Bad paging values", std::move(fields));
    return;
  }
  const auto& all = catalogue_.campaignsOf(ngoId);
  std::string items = "{\"items\":[";
  for (std::size_t i = offset; i < all.size() && i - offset < limit; ++i) {
    if (i != offset) {
      items += ',';
    }
    items += campaignText(*all[i]);
  }
  // The total counts the NGO's whole list, not this page, so a client can tell how many campaigns
  // remain.
  items.append("],\"total\":").append(std::to_string(all.size()));
  items.append(",\"offset\":").append(std::to_string(offset));
  items.append(",\"limit\":").append(std::to_string(limit)).append("}");
  a.text(200, std::move(items));
}

void ApiRoutes::campaignDetails(const std::string& ngoId, const std::string& campaignId,
                                RouteAnswer& a) const {
  const CampaignEntry* c = catalogue_.findCampaign(campaignId);
  // The null test must stand before `c->ngoId`. A campaign of another NGO gets the same answer as
  // one that does not exist.
  if (catalogue_.findNgo(ngoId) == nullptr || c == nullptr || c->ngoId != ngoId) {
    a.error(404, "not_found", "No campaign with this id under this NGO");
    return;
  }
  a.text(200, campaignText(*c));
}

// Puts the current counters between the two stored halves of the campaign's JSON text. The list
// and the details both come through here, which keeps their campaigns alike.
std::string ApiRoutes::campaignText(const CampaignEntry& c) const {
  Counters now = store_.counters(c.id);
  std::string text = c.textBefore;
  text.append(
      RouteAnswer::dump(Json::array({Json{{"donors", now.donors}, {"donated", now.donated}}})));
  text.append(c.textAfter);
  return text;
}

// Takes the counters from the change and does not ask the store again, so the answer shows the
// totals handed back with this very change. The target is 0 if the catalogue lacks the campaign.
Json ApiRoutes::donationJson(const DonationStore::Change& change) const {
  const auto& d = change.donation;
  const CampaignEntry* c = catalogue_.findCampaign(d.campaignId);
  return Json{{"id", d.id},
              {"campaign_id", d.campaignId},
              {"currency", d.currency},
              {"order_code", d.orderCode},
              {"amount", d.amount},
              {"status", d.cancelled ? "cancelled" : "registered"},
              {"campaign_counters", Json::array({Json{{"target", c != nullptr ? c->target : 0},
                                                      {"total_donated", change.counters.donated},
                                                      {"donors", change.counters.donors}}})}};
}

void ApiRoutes::addDonation(const httplib::Request& req, RouteAnswer& a) const {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  Json fields = Json::object();
  const CampaignEntry* campaign = nullptr;
  // The checks go on after a failure, so one answer names all the offending fields. An unknown
  // campaign leaves `campaign` null, which skips the currency comparison below.
  if (auto id = RequestChecks::requiredText(body, "campaign_id", fields)) {
    campaign = catalogue_.findCampaign(*id);
    if (campaign == nullptr) {
      fields["campaign_id"] = "names no campaign";
    } else if (!campaign->takesDonations()) {
      fields["campaign_id"] = "campaign is " + campaign->status + " and takes no donations";
    }
  }
  auto currency = RequestChecks::requiredText(body, "currency", fields);
  if (currency && campaign != nullptr && *currency != campaign->currency) {
    fields["currency"] = "must be " + campaign->currency + ", the currency of the campaign";
  }
  auto amount = RequestChecks::amount(body, "amount", fields);
  auto orderCode = RequestChecks::requiredText(body, "order_code", fields);
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The donation was not accepted", std::move(fields));
    return;
  }
  // The dereferences rely on `fields` being empty: a null `campaign` or a missing value must have
  // left an entry there by now.
  auto change = store_.add(campaign->id, *currency, *orderCode, *amount,
                           ownerOf(req.get_header_value("Authorization")));
  a.json(201, donationJson(change));
}

void ApiRoutes::cancelDonation(const httplib::Request& req, const std::string& id,
                               RouteAnswer& a) const {
  auto d = store_.find(id);
  // An id the store does not know passes on to `cancel`, which writes the 404. Its text must stay
  // equal to the one here, or the answer would reveal that the donation exists under another key.
  if (d && !owns(req, *d)) {
    // Another merchant's donation is not there at all for this key.
    a.error(404, "not_found", "No donation with this id");
    return;
  }
  cancel(id, a);
}

void ApiRoutes::cancel(const std::string& id, RouteAnswer& a) const {
  DonationStore::Change change;
  // The store decides the outcome, so a donation cancelled since the caller's lookup still ends in
  // the 409. `change` is read only after Cancelled.
  switch (store_.cancel(id, change)) {
  case DonationStore::CancelOutcome::Unknown:
    a.error(404, "not_found", "No donation with this id");
    return;
  case DonationStore::CancelOutcome::AlreadyCancelled:
    a.error(409, "conflict", "The donation is already cancelled");
    return;
  case DonationStore::CancelOutcome::Cancelled:
    a.json(200, donationJson(change));
    return;
  }
}

void ApiRoutes::requestCertificate(const httplib::Request& req, RouteAnswer& a) const {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  Json fields = Json::object();
  if (auto id = RequestChecks::requiredText(body, "donation_id", fields)) {
    auto d = store_.find(*id);
    // Another key's donation is reported in the same words as an unknown one.
    if (!d || !owns(req, *d)) {
      fields["donation_id"] = "names no donation";
    } else if (d->cancelled) {
      fields["donation_id"] = "the donation is cancelled";
    }
  }
  // The returned texts are not needed here; the calls are made for the complaints they leave in
  // `fields`.
  RequestChecks::requiredText(body, "donor_name", fields);
  RequestChecks::requiredText(body, "donor_lastname", fields);
  RequestChecks::requiredText(body, "donor_documentNumber", fields);
  if (auto mail = RequestChecks::requiredText(body, "donor_email", fields)) {
    // Asks for exactly one '@' with something on both sides and no space: "lucia@" fails because
    // nothing follows the '@'. It is no full address check.
    auto at = mail->find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= mail->size() ||
        mail->find('@', at + 1) != std::string::npos || mail->find(' ') != std::string::npos) {
      fields["donor_email"] = "is not an e-mail address";
    }
  }
  // The optional parts of the address may be empty, but they are texts when present.
  for (const auto& [key, value] : body.items()) {
    // `rfind` with position 0 is a prefix test. Null counts as absent, and a field that already
    // has a complaint keeps its first message.
    if (key.rfind("donor_", 0) == 0 && !value.is_string() && !value.is_null() &&
        !fields.contains(key)) {
      fields[key] = "must be a string";
    }
  }
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The certificate request was not accepted", std::move(fields));
    return;
  }
  // Copies by the fixed list, so a donor_ member outside it is checked above but not stored, and
  // null members drop out.
  Json donor = Json::object();
  for (const char* member : kDonorMembers) {
    if (auto it = body.find(member); it != body.end() && it->is_string()) {
      donor[member] = *it;
    }
  }
  std::string id =
      store_.addCertificate(body["donation_id"].get<std::string>(), RouteAnswer::dump(donor));
  a.json(201, Json{{"request", id}, {"donation_id", body["donation_id"]}, {"status", "requested"}});
}

} // namespace donivera::sandbox
