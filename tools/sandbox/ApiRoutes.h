// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"
#include "DonationStore.h"
#include "RouteAnswer.h"

#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace donivera::sandbox {

/// The REST API under /v3/: the catalogue, donations and certificate requests. Thread-safe.
class ApiRoutes {
public:
  ApiRoutes(const Catalogue& catalogue, DonationStore& store, std::vector<std::string> keys);

  /// `parts` are the decoded segments of the path, "v3" first.
  void route(const httplib::Request& req, const std::vector<std::string>& parts,
             RouteAnswer& a) const;

  bool keyAccepted(const httplib::Request& req) const;
  /// What marks the donations a key made: a digest, so that no key is stored in the clear.
  static std::string ownerOf(const std::string& key);

  std::string campaignText(const CampaignEntry& c) const;
  Json donationJson(const DonationStore::Change& change) const;
  /// Cancels without asking whose the donation is; the callers have checked that.
  void cancel(const std::string& id, RouteAnswer& a) const;

private:
  void listNgos(const httplib::Request& req, RouteAnswer& a) const;
  void listCampaigns(const httplib::Request& req, const std::string& ngoId, RouteAnswer& a) const;
  void campaignDetails(const std::string& ngoId, const std::string& campaignId,
                       RouteAnswer& a) const;
  void addDonation(const httplib::Request& req, RouteAnswer& a) const;
  void cancelDonation(const httplib::Request& req, const std::string& id, RouteAnswer& a) const;
  void requestCertificate(const httplib::Request& req, RouteAnswer& a) const;
  /// Whether the request's key may see this donation; donations from older state files carry
  /// no owner and stay open to every key.
  bool owns(const httplib::Request& req, const DonationRecord& d) const;

  const Catalogue& catalogue_;
  DonationStore& store_;
  std::vector<std::string> keys_;
};

} // namespace donivera::sandbox
