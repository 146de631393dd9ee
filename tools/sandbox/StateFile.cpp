#include "StateFile.h"

#include <sqlite3.h>
#include <stdexcept>

namespace donivera::sandbox {

namespace {

class Statement {
public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("state file: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      return true;
    }
    if (rc != SQLITE_DONE) {
      throw std::runtime_error(std::string("state file: ") + sqlite3_errmsg(db_));
    }
    return false;
  }
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

StateFile::StateFile(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the state file " + path + ": " + why);
  }
  sqlite3_busy_timeout(db_, 2000);
  try {
    // WAL with NORMAL sync keeps a donation POST well under a millisecond; a crash may lose the
    // last few, which a sandbox can live with.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE IF NOT EXISTS donations (id TEXT PRIMARY KEY, campaign_id TEXT NOT NULL,"
         " currency TEXT NOT NULL, order_code TEXT NOT NULL, amount INTEGER NOT NULL,"
         " cancelled INTEGER NOT NULL, widget_id TEXT NOT NULL, created_at INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS counters (campaign_id TEXT PRIMARY KEY,"
         " donors INTEGER NOT NULL, donated REAL NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS certificates (id TEXT PRIMARY KEY,"
         " donation_id TEXT NOT NULL, donor TEXT NOT NULL)");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

StateFile::~StateFile() {
  sqlite3_close(db_);
}

void StateFile::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err != nullptr ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error("state file: " + why);
  }
}

StateFile::Snapshot StateFile::load() {
  Snapshot s;
  Statement d(db_, "SELECT id, campaign_id, currency, order_code, amount, cancelled, widget_id,"
                   " created_at FROM donations ORDER BY created_at, rowid");
  while (d.step()) {
    DonationRecord r;
    r.id = d.text(0);
    r.campaignId = d.text(1);
    r.currency = d.text(2);
    r.orderCode = d.text(3);
    r.amount = d.integer(4);
    r.cancelled = d.integer(5) != 0;
    r.widgetId = d.text(6);
    r.createdAt = d.integer(7);
    s.donations.push_back(std::move(r));
  }
  Statement c(db_, "SELECT campaign_id, donors, donated FROM counters");
  while (c.step()) {
    s.counters[c.text(0)] = Counters{c.integer(1), c.real(2)};
  }
  Statement t(db_, "SELECT id, donation_id, donor FROM certificates");
  while (t.step()) {
    s.certificates.push_back(CertificateRecord{t.text(0), t.text(1), t.text(2)});
  }
  return s;
}

void StateFile::saveDonation(const DonationRecord& r, const Counters& counters) {
  exec("BEGIN IMMEDIATE");
  try {
    Statement d(db_, "INSERT OR REPLACE INTO donations VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    d.bind(1, r.id)
        .bind(2, r.campaignId)
        .bind(3, r.currency)
        .bind(4, r.orderCode)
        .bind(5, r.amount)
        .bind(6, std::int64_t{r.cancelled ? 1 : 0})
        .bind(7, r.widgetId)
        .bind(8, r.createdAt)
        .step();
    Statement c(db_, "INSERT OR REPLACE INTO counters VALUES (?1, ?2, ?3)");
    c.bind(1, r.campaignId).bind(2, counters.donors).bind(3, counters.donated).step();
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void StateFile::saveCertificate(const CertificateRecord& r) {
  Statement t(db_, "INSERT OR REPLACE INTO certificates VALUES (?1, ?2, ?3)");
  t.bind(1, r.id).bind(2, r.donationId).bind(3, r.donorJson).step();
}

} // namespace donivera::sandbox
