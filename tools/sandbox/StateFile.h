// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace donivera::sandbox {

struct Counters {
  std::int64_t donors = 0;
  double donated = 0;
};

struct DonationRecord {
  std::string id;
  std::string campaignId;
  std::string currency;
  std::string orderCode;
  std::int64_t amount = 0;
  bool cancelled = false;
  std::string widgetId; // set when a widget page made it
  std::int64_t createdAt = 0;
  std::string owner; // which key made it, as a digest; empty in files from before owners
};

struct CertificateRecord {
  std::string id;
  std::string donationId;
  std::string donorJson; // the donor data as the host sent it
};

/// Donations and certificate requests in a SQLite file, so that a restarted sandbox still knows
/// the donation ids a host kept. The file is this object's alone while it lives: a second
/// sandbox on it would hand out answers that the first never sees. Not thread-safe:
/// DonationStore serialises access.
class StateFile {
public:
  /// Another process holds the file.
  struct Busy : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  /// Opens or creates the file and takes it for this process; throws Busy when another process
  /// has it, std::runtime_error when SQLite cannot open it.
  explicit StateFile(const std::string& path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  struct Snapshot {
    std::vector<DonationRecord> donations; // oldest first
    std::vector<CertificateRecord> certificates;
  };
  Snapshot load();

  /// Adds or replaces one donation. Counters are not stored: they follow from the donations.
  void saveDonation(const DonationRecord& d);
  void saveCertificate(const CertificateRecord& c);

private:
  void exec(const char* sql);

  sqlite3* db_ = nullptr;
  int lockFd_ = -1;
};

} // namespace donivera::sandbox
