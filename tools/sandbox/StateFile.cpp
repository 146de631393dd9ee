// SPDX-License-Identifier: Apache-2.0
#include "StateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace donivera::sandbox {

namespace {

// Keeps donations and certificate requests in a SQLite file that one StateFile at a time may hold.
// The constructor takes a file lock before SQLite opens the database, then creates or upgrades the
// tables, so the load and save methods can rely on the full schema. Those methods run their SQL
// through Statement, which is prepared on construction, has its values bound, is stepped, and is
// finalized when it leaves scope. SQLite errors from preparing or stepping surface as
// std::runtime_error.
class Statement {
public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("state file: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, while the columns read by text() and integer() count from 0.
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so v need not outlive the call.
  Statement& bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Callers must pass an exact std::int64_t: a plain int converts equally well to the double
  // overload and would be ambiguous.
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  // True means a row is ready to read; false means the statement has finished, which is the normal
  // outcome of an insert.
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
  // NULL becomes an empty string. The explicit byte count keeps text with embedded zero bytes
  // whole.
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
  // An advisory lock of our own beside SQLite's: SQLite lets two writers share the file, and
  // each sandbox would then serve only its own donations.
  lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) {
    throw std::runtime_error("cannot open the state file " + path + ": " + std::strerror(errno));
  }
  // The lock belongs to this open descriptor, so even a second StateFile on the same path in this
  // process gets Busy. LOCK_NB makes it fail at once rather than wait.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    int why = errno;
    ::close(lockFd_);
    if (why == EWOULDBLOCK) {
      throw Busy("the state file " + path + " is in use by another sandbox");
    }
    throw std::runtime_error("cannot lock the state file " + path + ": " + std::strerror(why));
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and needs closing; the text
    // is copied before that.
    std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    ::close(lockFd_);
    throw std::runtime_error("cannot open the state file " + path + ": " + why);
  }
  // Waits up to two seconds for SQLite users that do not take the lock above, such as a database
  // shell.
  sqlite3_busy_timeout(db_, 2000);
  try {
    // WAL with NORMAL sync keeps a donation POST well under a millisecond. A killed process loses
    // nothing committed; only a crash of the machine may lose the last few.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE IF NOT EXISTS donations (id TEXT PRIMARY KEY, campaign_id TEXT NOT NULL,"
         " currency TEXT NOT NULL, order_code TEXT NOT NULL, amount INTEGER NOT NULL,"
         " cancelled INTEGER NOT NULL, widget_id TEXT NOT NULL, created_at INTEGER NOT NULL,"
         " owner TEXT NOT NULL DEFAULT '')");
    exec("CREATE TABLE IF NOT EXISTS certificates (id TEXT PRIMARY KEY,"
         " donation_id TEXT NOT NULL, donor TEXT NOT NULL)");
    // Files written before donations had owners: theirs stay open to every key.
    if (sqlite3_exec(db_, "ALTER TABLE donations ADD COLUMN owner TEXT NOT NULL DEFAULT ''",
                     nullptr, nullptr, nullptr) != SQLITE_OK &&
        std::strstr(sqlite3_errmsg(db_), "duplicate column") == nullptr) {
      // Not reached for a duplicate column, the expected result when the table already has owner,
      // as a newly created one does.
      throw std::runtime_error(std::string("state file: ") + sqlite3_errmsg(db_));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so both handles are released here.
    sqlite3_close(db_);
    ::close(lockFd_);
    throw;
  }
}

StateFile::~StateFile() {
  // The database closes before the lock goes, so another sandbox cannot get in while SQLite is
  // still finishing with the file.
  sqlite3_close(db_);
  ::close(lockFd_);
}

void StateFile::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Copied before sqlite3_free releases the message.
    std::string why = err != nullptr ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error("state file: " + why);
  }
}

StateFile::Snapshot StateFile::load() {
  Snapshot s;
  // rowid settles equal times, and replacing a row gives it a new one: if A and B share a time
  // with rowids 1 and 2, saving A again moves it to 3, after B.
  Statement d(db_, "SELECT id, campaign_id, currency, order_code, amount, cancelled, widget_id,"
                   " created_at, owner FROM donations ORDER BY created_at, rowid");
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
    r.owner = d.text(8);
    s.donations.push_back(std::move(r));
  }
  Statement t(db_, "SELECT id, donation_id, donor FROM certificates");
  while (t.step()) {
    s.certificates.push_back(CertificateRecord{t.text(0), t.text(1), t.text(2)});
  }
  return s;
}

void StateFile::saveDonation(const DonationRecord& r) {
  // The primary key on id turns a repeated save into a replacement, so a changed donation is
  // written whole.
  Statement d(db_, "INSERT OR REPLACE INTO donations (id, campaign_id, currency, order_code,"
                   " amount, cancelled, widget_id, created_at, owner)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  d.bind(1, r.id)
      .bind(2, r.campaignId)
      .bind(3, r.currency)
      .bind(4, r.orderCode)
      .bind(5, r.amount)
      .bind(6, std::int64_t{r.cancelled ? 1 : 0})
      .bind(7, r.widgetId)
      .bind(8, r.createdAt)
      .bind(9, r.owner)
      .step();
}

void StateFile::saveCertificate(const CertificateRecord& r) {
  // With no column list, the values must follow the column order of CREATE TABLE: id, donation_id,
  // donor.
  Statement t(db_, "INSERT OR REPLACE INTO certificates VALUES (?1, ?2, ?3)");
  t.bind(1, r.id).bind(2, r.donationId).bind(3, r.donorJson).step();
}

} // namespace donivera::sandbox
