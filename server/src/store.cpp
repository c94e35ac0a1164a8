#include "store.h"

#include "password.h"
#include "sqlite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <limits>

static void initServerResources() { Q_INIT_RESOURCE(vrnsrv_sql); }

namespace vrnsrv {

namespace {
const char* kSystemFile = "vrnsrv_sys.db";

int infoInt(sqlite3* db, const char* key, int fallback)
{
    Stmt st(db, QStringLiteral("SELECT infovalue FROM srv_info WHERE infokey = ?"));
    if (!st.ok()) return fallback;
    st.bind(1, QString::fromLatin1(key));
    if (st.step() != SQLITE_ROW) return fallback;
    bool ok = false;
    const int v = st.text(0).toInt(&ok);
    return ok ? v : fallback;
}

// Every thousand virtual machine steps: past the deadline, the statement stops.
int onProgress(void* ctx)
{
    auto* c = static_cast<Connection*>(ctx);
    if (std::chrono::steady_clock::now() < c->deadline) return 0;
    c->timedOut = true;
    return 1;
}
} // namespace

Connection::~Connection()
{
    statements.clear();
    if (db) sqlite3_close(db);
}

void Connection::setTimeLimit(int ms)
{
    timedOut = false;
    deadline = ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)
                      : std::chrono::steady_clock::time_point::max();
}

Lease& Lease::operator=(Lease&& o) noexcept
{
    if (this != &o) {
        release();
        owner_ = o.owner_;
        c_ = std::move(o.c_);
        o.owner_ = nullptr;
    }
    return *this;
}

Lease::~Lease() { release(); }

void Lease::release()
{
    if (owner_ && c_) owner_->giveBack(std::move(c_));
    owner_ = nullptr;
    c_.reset();
}

Lease Database::lease(QString* error)
{
    {
        std::lock_guard l(poolMu_);
        if (!idle_.empty()) {
            std::unique_ptr<Connection> c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(c));
        }
    }
    std::unique_ptr<Connection> c = Store::openConnection(path, limits_, error);
    if (!c) return {};
    return Lease(this, std::move(c));
}

void Database::giveBack(std::unique_ptr<Connection> c)
{
    // A statement left open or a transaction left running would follow the connection.
    if (!sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    c->setTimeLimit(0);
    std::lock_guard l(poolMu_);
    idle_.push_back(std::move(c));
}

// ---- WriteQueue ------------------------------------------------------------------

struct WriteQueue::Batch {
    int turns = 0;  // turns whose work it carries
    bool done = false;
    bool ok = false;
    QString error;
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
};

namespace {
bool exec(sqlite3* db, const char* sql, QString* why)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    if (why) *why = lastError(db);
    return false;
}
} // namespace

WriteQueue::~WriteQueue()
{
    {
        std::lock_guard l(ckMu_);
        ckStop_ = true;
    }
    ckCv_.notify_all();
    if (ckThread_.joinable()) ckThread_.join();
}

WriteQueue::Stats WriteQueue::stats() const
{
    std::lock_guard l(mu_);
    return stats_;
}

int WriteQueue::queued() const
{
    std::lock_guard l(mu_);
    // The turn being served is not waiting; none is when the queue is idle.
    return int(nextTicket_ - serving_) - (nextTicket_ > serving_ ? 1 : 0);
}

Connection* WriteQueue::take(QString* why)
{
    {
        std::unique_lock l(mu_);
        const quint64 ticket = nextTicket_++;
        turnCv_.wait(l, [&] { return serving_ == ticket; });
    }
    // The turn is this thread's: the connection and the open batch are its own until passTurn().
    if (!conn_) {
        // Statements of a turn may be finalized by their thread after the turn: the connection keeps its own mutex.
        conn_ = Store::openConnection(owner_.path, owner_.limits_, why, true);
        // Texts longer than their declared sizes are refused on every write, whatever method makes it.
        if (conn_ && !owner_.catalog.sizeChecks.isEmpty() && !execScript(conn_->db, owner_.catalog.sizeChecks, why))
            conn_.reset();
        if (conn_) {
            // Commits never checkpoint: the thread below does, when the WAL has grown.
            sqlite3_wal_hook(conn_->db, onWal, this);
            std::lock_guard l(ckMu_);
            if (!ckThread_.joinable())
                ckThread_ = std::thread([this, path = owner_.path, limits = owner_.limits_] { checkpointLoop(path, limits); });
        }
    }
    bool ok = conn_ != nullptr;
    if (ok) conn_->setTimeLimit(0);  // a time limit is set by each client statement of the turn
    if (ok && sqlite3_get_autocommit(conn_->db)) {
        ok = exec(conn_->db, "BEGIN IMMEDIATE", why);
        if (ok) open_ = std::make_shared<Batch>();
    }
    if (ok) ok = exec(conn_->db, "SAVEPOINT vrn_turn", why);
    if (!ok) {
        passTurn();
        return nullptr;
    }
    return conn_.get();
}

bool WriteQueue::finish(bool keep, QString* why)
{
    sqlite3* db = conn_->db;
    conn_->setTimeLimit(0);
    // Statements of the turn stop here; their objects may end later, outside the turn.
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st)) sqlite3_reset(st);
    std::shared_ptr<Batch> mine;
    if (keep && exec(db, "RELEASE vrn_turn", why) && !sqlite3_get_autocommit(db) && open_) {
        ++open_->turns;
        mine = open_;
    } else if (!sqlite3_get_autocommit(db)) {
        // This turn's work alone is undone; the turns before it stay.
        sqlite3_exec(db, "ROLLBACK TO vrn_turn", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE vrn_turn", nullptr, nullptr, nullptr);
    }
    passTurn();
    if (!mine) {
        if (keep && why && why->isEmpty()) *why = QStringLiteral("写入未完成，已撤销");
        return false;
    }
    std::unique_lock l(mu_);
    doneCv_.wait(l, [&] { return mine->done; });
    if (!mine->ok && why) *why = mine->error;
    return mine->ok;
}

void WriteQueue::passTurn()
{
    sqlite3* db = conn_ ? conn_->db : nullptr;
    if (open_ && (!db || sqlite3_get_autocommit(db))) {
        // SQLite rolled the whole transaction back (an interrupted or failed write): the turns it carried fail.
        complete(open_, false, QStringLiteral("写入被中断，已撤销，请重试"));
        open_.reset();
    }
    if (open_) {
        bool others;
        {
            std::lock_guard l(mu_);
            others = nextTicket_ - serving_ > 1;
        }
        const bool full = open_->turns >= limits.maxTurns
                       || std::chrono::steady_clock::now() - open_->opened >= std::chrono::milliseconds(limits.maxOpenMs);
        // While others wait for their turn, their work joins this commit.
        if (!others || full) {
            const std::shared_ptr<Batch> b = std::move(open_);
            if (b->turns == 0) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // nothing kept: only the write lock goes
            } else {
                QString err;
                const bool ok = exec(db, "COMMIT", &err);
                if (!ok && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                if (ok) ++owner_.generation;
                complete(b, ok, err);
            }
        }
    }
    std::lock_guard l(mu_);
    ++serving_;
    turnCv_.notify_all();
}

void WriteQueue::complete(const std::shared_ptr<Batch>& b, bool ok, const QString& error)
{
    {
        std::lock_guard l(mu_);
        b->done = true;
        b->ok = ok;
        b->error = error;
        if (ok) {
            ++stats_.commits;
            stats_.turnsKept += quint64(b->turns);
        }
    }
    doneCv_.notify_all();
}

int WriteQueue::onWal(void* ctx, sqlite3*, const char*, int frames)
{
    // Once the WAL holds a checkpoint's worth, and again each time it grew by as much
    // (readers still using it keep it from starting over): a checkpoint with every
    // commit would add two fsyncs to each.
    auto* q = static_cast<WriteQueue*>(ctx);
    if (frames < q->ckFrames_) q->ckFrames_ = 0;  // the WAL started over
    if (frames >= kCheckpointFrames && frames - q->ckFrames_ >= kCheckpointFrames) {
        q->ckFrames_ = frames;
        {
            std::lock_guard l(q->ckMu_);
            q->ckWanted_ = true;
        }
        q->ckCv_.notify_one();
    }
    return SQLITE_OK;
}

void WriteQueue::checkpointLoop(const QString& path, const ConnectionLimits& limits)
{
    std::unique_ptr<Connection> c;
    std::unique_lock l(ckMu_);
    for (;;) {
        ckCv_.wait(l, [this] { return ckStop_ || ckWanted_; });
        if (ckStop_) return;
        ckWanted_ = false;
        l.unlock();
        if (!c) c = Store::openConnection(path, limits, nullptr);
        // Passive: it copies what no reader still needs and never holds up a reader or the writer.
        if (c && sqlite3_wal_checkpoint_v2(c->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK) {
            std::lock_guard s(mu_);
            ++stats_.checkpoints;
        }
        l.lock();
    }
}

Store::~Store() = default;

QString Store::resourceText(const QString& name)
{
    initServerResources();
    QFile f(QStringLiteral(":/vrnsrv/sql/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

std::unique_ptr<Connection> Store::openConnection(const QString& path, const ConnectionLimits& limits, QString* error,
                                                  bool shared)
{
    auto c = std::make_unique<Connection>();
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (shared ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX),
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, c->db ? lastError(c->db) : QStringLiteral("cannot open"));
        return nullptr;
    }
    sqlite3* db = c->db;
    // Client SQL runs on these connections: no extensions, no writes to the schema by trickery.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A plan never depends on the values bound to a statement: a kept statement runs
    // as it was compiled (with the library's STAT4 a new value would compile it again).
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    // One value or statement cannot take the server's memory.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(limits.maxValueBytes, 0x7fffffff)));
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, limits.maxSqlBytes);
    sqlite3_progress_handler(db, 1000, onProgress, c.get());
    installGuard(db);
    sqlite3_busy_timeout(db, kBusyMs);
    registerCallFunctions(db);
    // A commit waits for its fsync: an acknowledged write survives a power cut, not
    // only a killed process (NORMAL would be a library's WAL default on some builds).
    // No memory map: after every commit SQLite drops each reader's mapping of the whole
    // file with its page cache, and with many writers the remapping (page faults, TLB
    // flushes on every core) cost far more than reading the pages.
    // A page cache of 16 MB a connection (2 MB by default): a catalogue of some ten thousand
    // products stays in it whole, and its counts and searches stop reading it through the kernel.
    execScript(db, QStringLiteral("PRAGMA foreign_keys=OFF; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                                  "PRAGMA mmap_size=0; PRAGMA cache_size=-16384;"),
               nullptr);
    return c;
}

bool Store::applySteps(sqlite3* db, const QString& folder, QString* error)
{
    initServerResources();
    if (!execScript(db, QStringLiteral("CREATE TABLE IF NOT EXISTS srv_schema (step nvarchar(200) PRIMARY KEY, applied datetime)"),
                    error))
        return false;
    QStringList steps;
    for (QDirIterator it(QStringLiteral(":/vrnsrv/sql/") + folder, {QStringLiteral("*.sql")}, QDir::Files); it.hasNext();)
        steps << it.next().section(QLatin1Char('/'), -1);
    steps.sort();
    for (const QString& step : steps) {
        Stmt done(db, QStringLiteral("SELECT 1 FROM srv_schema WHERE step = ?"));
        if (!done.ok()) { if (error) *error = done.error(); return false; }
        if (done.bind(1, step).step() == SQLITE_ROW) continue;
        done = Stmt();
        Transaction tx(db);
        QString err;
        if (!tx.ok() || !execScript(db, resourceText(folder + QLatin1Char('/') + step), &err)) {
            if (error) *error = QStringLiteral("%1: %2").arg(step, err.isEmpty() ? lastError(db) : err);
            return false;
        }
        Stmt mark(db, QStringLiteral("INSERT INTO srv_schema (step, applied) VALUES (?, datetime('now','localtime'))"));
        if (!mark.ok() || mark.bind(1, step).step() != SQLITE_DONE || !tx.commit()) {
            if (error) *error = QStringLiteral("%1: %2").arg(step, lastError(db));
            return false;
        }
    }
    return true;
}

bool Store::createDemo(const QString& dir, const DemoSetup& demo, QString* error)
{
    const QString actFile = QStringLiteral("account_1.db");
    QFile::remove(QDir(dir).filePath(actFile));
    std::unique_ptr<Connection> act = openConnection(QDir(dir).filePath(actFile), limits_, error);
    if (!act) return false;
    QString err;
    bool ok = execScript(act->db, resourceText(QStringLiteral("account.sql")), &err)
           && applySteps(act->db, QStringLiteral("upgrade"), &err)
           && execScript(act->db, resourceText(QStringLiteral("demo.sql")), &err);
    if (ok) {
        // Demo rows of the areas, after their schema steps.
        QStringList extra;
        for (QDirIterator it(QStringLiteral(":/vrnsrv/sql/demo"), {QStringLiteral("*.sql")}, QDir::Files); it.hasNext();)
            extra << it.next().section(QLatin1Char('/'), -1);
        extra.sort();
        for (const QString& f : extra)
            if (ok) ok = execScript(act->db, resourceText(QStringLiteral("demo/") + f), &err);
    }
    if (ok) {
        const struct { int id; QString pwd; } users[] = {
            {1, demo.adminPassword}, {2, demo.operatorPassword}, {3, demo.operatorPassword}, {4, demo.operatorPassword}};
        for (const auto& u : users) {
            const QString h = hashPassword(u.pwd, demo.fastHash);
            Stmt st(act->db, QStringLiteral("INSERT INTO srv_staffpwd (staffid, pwdhash) VALUES (?, ?)"));
            if (h.isEmpty() || !st.ok()) { ok = false; err = QStringLiteral("password hash failed"); break; }
            st.bind(1, qint64(u.id)).bind(2, h);
            if (st.step() != SQLITE_DONE) { ok = false; err = st.error(); break; }
        }
    }
    act.reset();
    if (!ok) {
        if (error) *error = QStringLiteral("demo account set: ") + err;
        return false;
    }

    std::unique_ptr<Connection> sys = openConnection(QDir(dir).filePath(QString::fromLatin1(kSystemFile)), limits_, error);
    if (!sys) return false;
    ok = execScript(sys->db, resourceText(QStringLiteral("system.sql")), &err)
      && applySteps(sys->db, QStringLiteral("system-upgrade"), &err);
    if (ok) {
        Stmt st(sys->db, QStringLiteral("INSERT INTO xt_sysinfo (sysinfoid, accountname, dbfile, remark, useflag, startdate) "
                                        "VALUES (1, '演示账套', ?, '演示数据', 0, datetime('now','localtime'))"));
        ok = st.ok() && st.bind(1, actFile).step() == SQLITE_DONE;
        if (!ok) err = st.error();
    }
    sys.reset();
    if (!ok && error) *error = QStringLiteral("system database: ") + err;
    return ok;
}

bool Store::openDatabase(Database& d, const QString& path, const QString& steps, QString* error)
{
    d.path = path;
    d.limits_ = limits_;
    Lease first = d.lease(error);
    if (!first) return false;
    QString err;
    if (!applySteps(first.db(), steps, &err)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, err);
        return false;
    }
    d.catalog = Catalog::load(first.db());
    d.counts = CountPlanner::load(first.db());
    return true;
}

bool Store::open(const QString& dir, const DemoSetup& demo, const ConnectionLimits& limits, QString* error)
{
    limits_ = limits;
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    const QString sysPath = QDir(dir).filePath(QString::fromLatin1(kSystemFile));
    if (!QFileInfo::exists(sysPath) && !createDemo(dir, demo, error)) return false;
    if (!openDatabase(sys_, sysPath, QStringLiteral("system-upgrade"), error)) return false;
    Lease sys = sys_.lease(error);
    if (!sys) return false;
    sysVersion_ = infoInt(sys.db(), "sys_dbver", 1);

    Stmt st(sys.db(), QStringLiteral("SELECT sysinfoid, accountname, dbfile, useflag FROM xt_sysinfo ORDER BY sysinfoid"));
    if (!st.ok()) {
        if (error) *error = st.error();
        return false;
    }
    while (st.step() == SQLITE_ROW) {
        const QString file = st.text(2);
        // Account-set files live in the data folder itself.
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.contains(QLatin1String("..")))
            continue;
        auto set = std::make_unique<AccountSet>();
        set->id = int(st.integer(0));
        set->name = st.text(1);
        set->inUse = st.integer(3) == 0;
        if (!openDatabase(*set, QDir(dir).filePath(file), QStringLiteral("upgrade"), error)) return false;
        {
            Lease l = set->lease(error);
            if (!l) return false;
            actVersion_ = infoInt(l.db(), "act_dbver", actVersion_);
        }
        sets_[set->id] = std::move(set);
    }
    return true;
}

AccountSet* Store::account(qint64 id) const
{
    // An id beyond the range of ids names no account set (it is never cut to a smaller one).
    if (id < 1 || id > std::numeric_limits<int>::max()) return nullptr;
    const auto it = sets_.find(int(id));
    return it == sets_.end() ? nullptr : it->second.get();
}

std::vector<AccountSet*> Store::accounts() const
{
    std::vector<AccountSet*> out;
    for (const auto& [id, s] : sets_) out.push_back(s.get());
    return out;
}

} // namespace vrnsrv
