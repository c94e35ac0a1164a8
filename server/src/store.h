#pragma once
// The server's databases: one system database listing the account sets and one
// SQLite file per account set, all in the data folder. Each database hands out
// connections from a pool, one to a worker at a time; WAL lets readers run in
// parallel with the one writer.

#include "countplan.h"
#include "sqlguard.h"
#include "sqlite.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace vrnsrv {

struct DemoSetup {
    QString adminPassword;
    QString operatorPassword;
    bool fastHash = false;
};

// What every connection is held to.
struct ConnectionLimits {
    qint64 maxValueBytes = 100'000'000;  // longest text or blob (SQLITE_LIMIT_LENGTH)
    int maxSqlBytes = 4'000'000;         // longest statement
};

// How long a connection waits for a lock another connection holds.
constexpr int kBusyMs = 5000;

// One connection and the deadline its progress handler enforces.
struct Connection {
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;  // the last interrupt came from the deadline
    StmtCache statements;   // reads of client SQL kept compiled (Call::guarded)
    ~Connection();
    void setTimeLimit(int ms);  // <= 0: none
};

class Database;

// The writes of one database go through one connection, in turns taken first
// come, first served. Turns that follow each other share one transaction and
// one commit (one fsync with synchronous=FULL), each turn's work in a savepoint
// of its own, so a turn that fails undoes only its own work. A turn's work is
// acknowledged only once the commit that carries it is durable. The WAL is
// checkpointed by a thread of its own, never by a committing writer.
class WriteQueue {
public:
    explicit WriteQueue(Database& owner) : owner_(owner) {}
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Waits for this thread's turn and opens its savepoint in the shared
    // transaction: the connection to write on, or null (why) when the turn
    // could not start (then the turn is over already).
    Connection* take(QString* why);
    // Ends the turn taken. keep: the turn's work joins the shared transaction
    // and the call returns once the commit carrying it is done, true when it
    // is durable; otherwise the work is undone and the call returns false at once.
    bool finish(bool keep, QString* why);

    // Most turns one commit carries, and the longest a shared transaction stays
    // open before the turn that ends it commits, others waiting or not.
    struct Limits {
        int maxTurns = 64;
        int maxOpenMs = 10;
    };
    Limits limits;
    // WAL frames after which, and again after each such many more, the checkpoint thread runs.
    static constexpr int kCheckpointFrames = 1000;

    struct Stats {
        quint64 commits = 0;      // commits that carried work
        quint64 turnsKept = 0;    // turns whose work they carried
        quint64 checkpoints = 0;  // checkpoints the thread ran
    };
    Stats stats() const;
    // Turns asked for and not yet begun.
    int queued() const;

private:
    struct Batch;
    void passTurn();
    void complete(const std::shared_ptr<Batch>& b, bool ok, const QString& error);
    void checkpointLoop(const QString& path, const ConnectionLimits& limits);
    static int onWal(void* ctx, sqlite3* db, const char* name, int frames);

    Database& owner_;
    std::unique_ptr<Connection> conn_;   // used by the turn holder only
    std::shared_ptr<Batch> open_;        // the shared transaction's turns (turn holder only)

    mutable std::mutex mu_;
    std::condition_variable turnCv_, doneCv_;
    quint64 nextTicket_ = 0, serving_ = 0;
    Stats stats_;

    std::mutex ckMu_;
    std::condition_variable ckCv_;
    bool ckWanted_ = false, ckStop_ = false;
    int ckFrames_ = 0;  // WAL frames when a checkpoint was last asked for (the turn holder's)
    std::thread ckThread_;
};

// vrn_opid() and vrn_now() of the running call, on every connection (method.h).
void registerCallFunctions(sqlite3* db);

// A pooled connection, given back when the lease ends.
class Lease {
public:
    Lease() = default;
    Lease(Database* owner, std::unique_ptr<Connection> c) : owner_(owner), c_(std::move(c)) {}
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&& o) noexcept;
    ~Lease();
    sqlite3* db() const { return c_ ? c_->db : nullptr; }
    Connection* connection() const { return c_.get(); }
    explicit operator bool() const { return c_ && c_->db; }

private:
    void release();
    Database* owner_ = nullptr;
    std::unique_ptr<Connection> c_;
};

class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    virtual ~Database() = default;

    QString path;
    Catalog catalog;
    CountPlanner counts;                  // cheap counts of paged reads
    CountCache countCache;
    std::atomic<quint64> generation{0};   // raised by every committed write
    WriteQueue writes{*this};             // every write of this database (WriteTx)

    // An idle connection of the pool, or a new one; empty when it cannot be opened.
    Lease lease(QString* error = nullptr);

private:
    friend class Lease;
    friend class Store;
    friend class WriteQueue;
    void giveBack(std::unique_ptr<Connection> c);
    ConnectionLimits limits_;
    std::mutex poolMu_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

struct AccountSet : Database {
    int id = 0;
    QString name;
    bool inUse = true;
    // The page size setting as read at write generation pageSizeAt (paged reads).
    std::atomic<quint64> pageSizeAt{~quint64(0)};
    std::atomic<int> pageSize{0};
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the data folder; an empty folder gets the demo account set first.
    // Schema steps not yet applied to a database are applied here.
    bool open(const QString& dir, const DemoSetup& demo, const ConnectionLimits& limits, QString* error);

    Database& system() { return sys_; }
    AccountSet* account(qint64 id) const;
    std::vector<AccountSet*> accounts() const;
    int systemDbVersion() const { return sysVersion_; }
    int accountDbVersion() const { return actVersion_; }

    static QString resourceText(const QString& name);  // an embedded SQL file
    // Applies the steps of the resource folder (":/vrnsrv/sql/<folder>/") that the
    // database has not had yet, each in its own transaction, in name order.
    static bool applySteps(sqlite3* db, const QString& folder, QString* error);

    // Opens a file with the settings every server connection has. shared: used
    // by more than one thread (each call takes the connection's own mutex).
    static std::unique_ptr<Connection> openConnection(const QString& path, const ConnectionLimits& limits, QString* error,
                                                      bool shared = false);

private:
    bool createDemo(const QString& dir, const DemoSetup& demo, QString* error);
    bool openDatabase(Database& d, const QString& path, const QString& steps, QString* error);

    Database sys_;
    ConnectionLimits limits_;
    std::map<int, std::unique_ptr<AccountSet>> sets_;
    int sysVersion_ = 1;
    int actVersion_ = 8;
};

} // namespace vrnsrv
