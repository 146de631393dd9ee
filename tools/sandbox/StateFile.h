#pragma once

#include <cstdint>
#include <map>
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
};

struct CertificateRecord {
  std::string id;
  std::string donationId;
  std::string donorJson; // the donor data as the host sent it
};

/// Donations, counters and certificate requests in a SQLite file, so that a restarted sandbox
/// still knows the donation ids a host kept. Not thread-safe: DonationStore serialises access.
class StateFile {
public:
  /// Opens or creates the file; throws std::runtime_error when SQLite cannot.
  explicit StateFile(const std::string& path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  struct Snapshot {
    std::vector<DonationRecord> donations;
    std::map<std::string, Counters> counters;
    std::vector<CertificateRecord> certificates;
  };
  Snapshot load();

  /// One donation and its campaign's counters, in one transaction.
  void saveDonation(const DonationRecord& d, const Counters& counters);
  void saveCertificate(const CertificateRecord& c);

private:
  void exec(const char* sql);

  sqlite3* db_ = nullptr;
};

} // namespace donivera::sandbox
