#include "store.h"

#include "password.h"
#include "sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

static void initServerResources() { Q_INIT_RESOURCE(vrnsrv); }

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
}

AccountSet::~AccountSet()
{
    if (db) sqlite3_close(db);
}

Store::~Store()
{
    sets_.clear();
    if (sys_) sqlite3_close(sys_);
}

QString Store::resourceText(const QString& name)
{
    initServerResources();
    QFile f(QStringLiteral(":/vrnsrv/sql/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

sqlite3* Store::openFile(const QString& path, QString* error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, db ? lastError(db) : QStringLiteral("cannot open"));
        sqlite3_close(db);
        return nullptr;
    }
    // Client SQL runs on these connections: no extensions, no writes to the schema by trickery.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, 5000);
    execScript(db, QStringLiteral("PRAGMA foreign_keys=OFF; PRAGMA journal_mode=WAL;"), nullptr);
    return db;
}

bool Store::createDemo(const QString& dir, const DemoSetup& demo, QString* error)
{
    const QString actFile = QStringLiteral("account_1.db");
    QFile::remove(QDir(dir).filePath(actFile));
    sqlite3* act = openFile(QDir(dir).filePath(actFile), error);
    if (!act) return false;
    QString err;
    bool ok = execScript(act, resourceText(QStringLiteral("account.sql")), &err)
           && execScript(act, resourceText(QStringLiteral("demo.sql")), &err);
    if (ok) {
        const struct { int id; QString pwd; } users[] = {
            {1, demo.adminPassword}, {2, demo.operatorPassword}, {3, demo.operatorPassword}, {4, demo.operatorPassword}};
        for (const auto& u : users) {
            const QString h = hashPassword(u.pwd, demo.fastHash);
            Stmt st(act, QStringLiteral("INSERT INTO srv_staffpwd (staffid, pwdhash) VALUES (?, ?)"));
            if (h.isEmpty() || !st.ok()) { ok = false; err = QStringLiteral("password hash failed"); break; }
            st.bind(1, qint64(u.id)).bind(2, h);
            if (st.step() != SQLITE_DONE) { ok = false; err = st.error(); break; }
        }
    }
    sqlite3_close(act);
    if (!ok) {
        if (error) *error = QStringLiteral("demo account set: ") + err;
        return false;
    }

    sqlite3* sys = openFile(QDir(dir).filePath(QString::fromLatin1(kSystemFile)), error);
    if (!sys) return false;
    ok = execScript(sys, resourceText(QStringLiteral("system.sql")), &err);
    if (ok) {
        Stmt st(sys, QStringLiteral("INSERT INTO xt_sysinfo (sysinfoid, accountname, dbfile, remark, useflag, startdate) "
                                    "VALUES (1, '演示账套', ?, '演示数据', 0, datetime('now','localtime'))"));
        ok = st.ok() && st.bind(1, actFile).step() == SQLITE_DONE;
        if (!ok) err = st.error();
    }
    sqlite3_close(sys);
    if (!ok && error) *error = QStringLiteral("system database: ") + err;
    return ok;
}

bool Store::open(const QString& dir, const DemoSetup& demo, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error) *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    const QString sysPath = QDir(dir).filePath(QString::fromLatin1(kSystemFile));
    if (!QFileInfo::exists(sysPath) && !createDemo(dir, demo, error)) return false;
    sys_ = openFile(sysPath, error);
    if (!sys_) return false;
    sysVersion_ = infoInt(sys_, "sys_dbver", 1);

    Stmt st(sys_, QStringLiteral("SELECT sysinfoid, accountname, dbfile, useflag FROM xt_sysinfo ORDER BY sysinfoid"));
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
        set->db = openFile(QDir(dir).filePath(file), error);
        if (!set->db) return false;
        set->catalog = Catalog::load(set->db);
        actVersion_ = infoInt(set->db, "act_dbver", actVersion_);
        sets_[set->id] = std::move(set);
    }
    return true;
}

AccountSet* Store::account(int id) const
{
    const auto it = sets_.find(id);
    return it == sets_.end() ? nullptr : it->second.get();
}

} // namespace vrnsrv
