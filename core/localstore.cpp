/*
 * Finds the application folder and keeps local settings there, partly in config.ini through
 * QSettings and partly in three SQLite stores. MySession.AppDir must be set before a setting or
 * store is used, since the paths are built from it. Readers and writers open what they need for
 * one call: TMyLocalDb holds a uniquely named connection to an existing store and removes it again
 * at the end. MyCreateStores builds missing stores with default contents. Passwords pass through
 * MyProtectSecret on the way in and MyUnprotectSecret on the way out.
 */
#include "localstore.h"
#include "secrets.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>

// The first source that gives a folder wins: the command line, then VRN_APPDIR, then the program's
// own folder, then the current one. The result is absolute.
QString MyResolveAppDir(int argc, char** argv)
{
    QString dir;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // An --appdir that is the last argument has no value and is passed over.
        if (a == QLatin1String("--appdir") && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[i + 1]);
            break;
        }
        if (a.startsWith(QLatin1String("--appdir="))) {
            // 9 is the length of "--appdir=", so "--appdir=data" gives "data". Nothing after the
            // sign leaves dir empty, and the search goes on with the environment.
            dir = a.mid(9);
            break;
        }
    }
    if (dir.isEmpty())
        dir = qEnvironmentVariable("VRN_APPDIR");
    if (dir.isEmpty()) {
        // applicationDirPath needs an application object. Before one exists, the folder is taken
        // from argv[0].
        if (QCoreApplication::instance())
            dir = QCoreApplication::applicationDirPath();
        else if (argc > 0)
            dir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
        else
            dir = QDir::currentPath();
    }
    QString abs = QDir(dir).absolutePath();
    // Paths are later built by adding a slash and a file name. The size test keeps a bare root
    // from becoming an empty string.
    while (abs.size() > 1 && abs.endsWith(QLatin1Char('/')))
        abs.chop(1);
    return abs;
}

// ---- config.ini -------------------------------------------------------------------

QString MyConfigIniPath() { return MySession.AppDir + QLatin1String("/config.ini"); }

// Opens the file anew on each call, so no settings object is shared. QSettings reads section/key
// as one path, so "Setup/SiteUrl" is the SiteUrl line under [Setup].
QVariant MyIniValue(const QString& section, const QString& key, const QVariant& defaultValue)
{
    QSettings ini(MyConfigIniPath(), QSettings::IniFormat);
    return ini.value(section + QLatin1Char('/') + key, defaultValue);
}

QMap<QString, QString> MyReadPrinterMap()
{
    QSettings ini(MyConfigIniPath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("PrinterMap"));
    QMap<QString, QString> map;
    // Inside the group the keys are relative, which is why value takes the bare key. A missing
    // section gives an empty map.
    for (const QString& key : ini.childKeys())
        map.insert(key, ini.value(key).toString());
    return map;
}

void MySetIniValue(const QString& section, const QString& key, const QVariant& value)
{
    QSettings ini(MyConfigIniPath(), QSettings::IniFormat);
    ini.setValue(section + QLatin1Char('/') + key, value);
    // Writes the change out now and also takes in changes made to the file by another process.
    ini.sync();
}

namespace {
// Reads from the section Other. The value goes through text so that stray blanks do no harm: " 3 "
// gives 3, while a missing entry or "abc" gives 0. A caller cannot tell a stored 0 from a missing
// one.
int iniInt(const QString& key)
{
    bool ok = false;
    const int v = MyIniValue(QStringLiteral("Other"), key, 0).toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}
}

int MyReadMoreSoft() { return iniInt(QStringLiteral("MoreSoft")); }
void MyWriteMoreSoft(int value) { MySetIniValue(QStringLiteral("Other"), QStringLiteral("MoreSoft"), value); }

TMyRememberedLogin MyReadRememberedLogin()
{
    TMyRememberedLogin r;
    const QString other = QStringLiteral("Other");
    r.dbid = iniInt(QStringLiteral("dbid"));
    r.dbname = MyIniValue(other, QStringLiteral("dbname")).toString();
    r.myid = iniInt(QStringLiteral("myid"));
    r.myname = MyIniValue(other, QStringLiteral("myname")).toString();
    // The entry holds the output of MyProtectSecret, so this field must not be read or written
    // directly.
    r.mypwd = MyUnprotectSecret(MyIniValue(other, QStringLiteral("mypwd")).toString());
    return r;
}

void MyWriteRememberedLogin(const TMyRememberedLogin& login)
{
    // One settings object takes the five values together, instead of opening and syncing the file
    // five times through MySetIniValue. The keys must stay those that MyReadRememberedLogin asks
    // for.
    QSettings ini(MyConfigIniPath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Other"));
    ini.setValue(QStringLiteral("dbid"), login.dbid);
    ini.setValue(QStringLiteral("dbname"), login.dbname);
    ini.setValue(QStringLiteral("myid"), login.myid);
    ini.setValue(QStringLiteral("myname"), login.myname);
    ini.setValue(QStringLiteral("mypwd"), MyProtectSecret(login.mypwd));
    ini.endGroup();
    ini.sync();
}

// The built-in address stands in for a missing entry; an entry that is present but empty gives an
// empty result. Trailing slashes go, so "host/app//" becomes "host/app" and a path can be appended
// with its own slash.
QString MySettingSiteUrl()
{
    QString url = MyIniValue(QStringLiteral("Setup"), QStringLiteral("SiteUrl"), QStringLiteral("http://127.0.0.1:6102"))
                      .toString()
                      .trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

const char* MyBuiltInUpgraderKey();  // made by the build

// The default applies to a missing entry alone, so an ini entry takes precedence over the built-in
// key even when it is empty.
QString MySettingUpgraderKey()
{
    return MyIniValue(QStringLiteral("Setup"), QStringLiteral("UpgraderPublicKey"),
                      QString::fromLatin1(MyBuiltInUpgraderKey()))
        .toString()
        .trimmed();
}

// ---- local stores -----------------------------------------------------------------------

QString MyStoreFileName(TMyStore store)
{
    // A new store needs a case here and in poolName, and a place in makeStore and in the list in
    // MyCreateStores.
    switch (store) {
    case TMyStore::ConCfg: return QStringLiteral("cltconcfg.db");
    case TMyStore::GridCfg: return QStringLiteral("cltgridcfg.db");
    case TMyStore::PrintCfg: return QStringLiteral("cltprintcfg.db");
    }
    return QString();
}

QString MyStorePath(TMyStore store) { return MySession.AppDir + QLatin1Char('/') + MyStoreFileName(store); }

namespace {
// Makes connection names unique. addDatabase replaces a connection that already has the name, so
// two users of one store would otherwise cut each other off. Atomic because stores may be opened
// from several threads.
std::atomic<int> g_connNo{0};

QString poolName(TMyStore store)
{
    switch (store) {
    case TMyStore::ConCfg: return MySession.ConCfgPool;
    case TMyStore::GridCfg: return MySession.GridCfgPool;
    case TMyStore::PrintCfg: return MySession.PrintCfgPool;
    }
    return QString();
}

bool openDb(const QString& name, const QString& file, bool mustExist, QString* error)
{
    // SQLite creates a missing file when it opens it. The check makes a reader fail with a message
    // instead of leaving an empty database behind, which MyCreateStores would then skip as already
    // present.
    if (mustExist && !QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("文件不存在：") + file;
        return false;
    }
    // The name is registered even if open fails below, so the caller has to remove it in either
    // case.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    // Waits up to 5000 ms for a lock held by another connection before a statement fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}
}

// A failure does not throw: isOpen gives false and errorText holds the reason, so callers test
// isOpen before they query.
TMyLocalDb::TMyLocalDb(TMyStore store)
{
    m_name = poolName(store) + QStringLiteral("_%1").arg(++g_connNo);
    openDb(m_name, MyStorePath(store), true, &m_error);
}

// The inner block ends the local handle before removeDatabase, which warns and leaves queries
// unusable while a handle is still alive. The argument false keeps the lookup from opening a
// closed connection again. If the file was missing there is no such name, and the removal does
// nothing.
TMyLocalDb::~TMyLocalDb()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// The object stores just the connection name and looks it up on each call. Qt allows a connection
// in the thread that created it, so an instance must not be passed to another thread.
bool TMyLocalDb::isOpen() const { return QSqlDatabase::database(m_name, false).isOpen(); }
QString TMyLocalDb::errorText() const { return m_error; }
QSqlDatabase TMyLocalDb::database() const { return QSqlDatabase::database(m_name, false); }

bool MyReadSrvCfg(TMySrvCfg& cfg)
{
    TMyLocalDb db(TMyStore::ConCfg);
    if (!db.isOpen())
        return false;
    // Declared after db, so the query is destroyed first and the connection has no users left when
    // it is removed. Keep this order.
    QSqlQuery q(db.database());
    // The first row is the configuration. On an SQL error or an empty table cfg keeps what the
    // caller had in it.
    if (!q.exec(QStringLiteral("select srvflag,srvname,srvport,srvpwd from srvcfg")) || !q.next())
        return false;
    cfg.srvflag = q.value(0).toInt();
    cfg.srvname = q.value(1).toString();
    cfg.srvport = q.value(2).toInt();
    cfg.srvpwd = MyUnprotectSecret(q.value(3).toString());
    return true;
}

bool MyWriteSrvCfg(const TMySrvCfg& cfg)
{
    TMyLocalDb db(TMyStore::ConCfg);
    if (!db.isOpen())
        return false;
    QSqlDatabase d = db.database();
    // Delete and insert form one unit: if the insert fails, the rollback brings the former row
    // back.
    d.transaction();
    QSqlQuery q(d);
    // Emptying the table first leaves a single row after the insert, which is what MyReadSrvCfg
    // relies on when it takes the first one.
    q.exec(QStringLiteral("delete from srvcfg"));
    q.prepare(QStringLiteral("insert into srvcfg(srvflag,srvname,srvport,srvpwd) values(?,?,?,?)"));
    q.addBindValue(cfg.srvflag);
    q.addBindValue(cfg.srvname);
    q.addBindValue(cfg.srvport);
    q.addBindValue(MyProtectSecret(cfg.srvpwd));
    if (!q.exec()) {
        d.rollback();
        return false;
    }
    return d.commit();
}

// ---- default contents -------------------------------------------------------------------

namespace {
// Declared types tell the readers which columns are flags (BOOLEAN) and stamps (DATETIME).
const char* const kSrvCfgDdl =
    "create table srvcfg(srvflag INTEGER not null default 0, srvname TEXT, srvport INTEGER not null default 6102,"
    " srvpwd TEXT)";
// insertGrid names these columns in its insert, so a renamed column has to change in both places.
// Fields that insertGrid leaves out take their default.
const char* const kGridCfgDdl =
    "create table s_gridcfg(recid INTEGER primary key autoincrement, staffid INTEGER default 0, gridname TEXT,"
    " s_truecolname TEXT, s_bycolname TEXT, d_colcaption TEXT, m_colcaption TEXT, m_colwidth INTEGER,"
    " m_colno INTEGER, m_showflag BOOLEAN, m_colfixleft BOOLEAN, m_colfixright BOOLEAN, d_colproperties INTEGER,"
    " d_decimalplaces INTEGER, d_readonly BOOLEAN, d_coldisplayformat TEXT)";
const char* const kPrintCfgDdl =
    "create table printcfg(RecID INTEGER primary key autoincrement, stylename TEXT, DefaultName TEXT,"
    " MydefineName TEXT, PrintFile TEXT, curno INTEGER, flag1 INTEGER, flag2 INTEGER, qty INTEGER,"
    " defaultstyle BOOLEAN, remark TEXT, postop TEXT, postaccountid INTEGER, postdatetime DATETIME)";

// A row's place in its array becomes its column number. The last two members have defaults, so
// most entries can end after format.
struct GridRow {
    const char* col;
    const char* caption;
    int width;
    bool shown;
    int kind;  // d_colproperties: 0 text, 1 picture, 2 check box, 3 picture list, 4 currency, 6 date
    int decimals;
    const char* format;
    bool fixLeft = false;
    const char* bycol = "";  // a second column loaded with it
};

// Product catalogue (v_aa_goodslist).
const GridRow kGoodsGrid[] = {
    {"picfile", "图片", 60, true, 1, 0, "", false, "by_filename"},  // the thumbnail of the default picture
    {"printqty", "打印状态", 80, true, 3, 0, ""},
    {"tablecode", "产品编号", 110, true, 0, 0, "", true},
    {"name", "产品名称", 180, true, 0, 0, "", true},
    {"goodsmodal", "规格型号", 110, true, 0, 0, ""},
    {"barcode", "条码", 130, true, 0, 0, ""},
    {"by_goodstype", "类别", 100, true, 0, 0, ""},
    {"by_goodsunit", "单位", 60, true, 0, 0, ""},
    {"by_goodsbrand", "品牌", 90, true, 0, 0, ""},
    {"by_goodscolor", "颜色", 70, true, 0, 0, ""},
    {"by_size", "尺码", 70, true, 0, 0, ""},
    {"by_texture", "材质", 80, true, 0, 0, ""},
    {"by_parea", "产地", 80, true, 0, 0, ""},
    {"by_grade", "等级", 70, true, 0, 0, ""},
    {"inprice", "进货价", 90, true, 4, 2, "#.##########"},
    {"outprice", "销售价", 90, true, 4, 2, "#.##########"},
    {"qty", "数量", 80, true, 4, 2, "#.##"},
    {"weight", "重量", 80, true, 4, 2, "#.######"},
    {"printcnt", "打印份数", 80, true, 4, 0, "#.#"},
    {"by_company", "客户名称", 150, true, 0, 0, ""},
    {"providerno", "原厂编号", 100, false, 0, 0, ""},
    {"batchno", "批号", 90, false, 0, 0, ""},
    {"pdate", "生产日期", 100, false, 6, 0, ""},
    {"pdays", "保质期", 80, false, 0, 0, ""},
    {"costprice", "成本价", 90, false, 4, 2, "#.##########"},
    {"by_standard", "标准", 90, false, 0, 0, ""},
    {"by_ingredient", "成分", 90, false, 0, 0, ""},
    {"by_store", "默认仓库", 90, false, 0, 0, ""},
    {"by_qc1", "质检员1", 80, false, 0, 0, ""},
    {"by_qc2", "质检员2", 80, false, 0, 0, ""},
    {"length", "长", 70, false, 4, 2, "#.##"},
    {"width", "宽", 70, false, 4, 2, "#.##"},
    {"height", "高", 70, false, 4, 2, "#.##"},
    {"maxstock", "最大库存", 80, false, 4, 2, "#.##"},
    {"minstock", "最小库存", 80, false, 4, 2, "#.##"},
    {"suserdef1", "字符型1", 90, false, 0, 0, ""},
    {"suserdef2", "字符型2", 90, false, 0, 0, ""},
    {"suserdef3", "字符型3", 90, false, 0, 0, ""},
    {"fuserdef1", "数字型1", 80, false, 4, 2, "#.##"},
    {"fuserdef2", "数字型2", 80, false, 4, 2, "#.##"},
    {"duserdef1", "日期型1", 100, false, 6, 0, ""},
    {"remark", "备注", 200, true, 0, 0, ""},
    {"useflag", "停用标志", 70, true, 2, 0, ""},
    {"updatetime", "更新时间", 150, true, 0, 0, ""},
    {"by_updateop", "更新人", 80, true, 0, 0, ""},
};

// Customer directory (v_aa_companylist).
const GridRow kCompanyGrid[] = {
    {"tablecode", "客户编号", 110, true, 0, 0, ""},
    {"name", "客户名称", 200, true, 0, 0, ""},
    {"namecode", "助记码", 90, true, 0, 0, ""},
    {"by_companytype", "类别", 100, true, 0, 0, ""},
    {"linkman", "联系人", 80, true, 0, 0, ""},
    {"phone", "联系电话", 120, true, 0, 0, ""},
    {"wxcode", "微信", 100, true, 0, 0, ""},
    {"adr", "地址", 200, true, 0, 0, ""},
    {"e_mail", "邮箱", 140, false, 0, 0, ""},
    {"qq", "QQ", 100, false, 0, 0, ""},
    {"fax", "传真", 100, false, 0, 0, ""},
    {"zip", "邮编", 70, false, 0, 0, ""},
    {"url", "网址", 140, false, 0, 0, ""},
    {"taxno", "税号", 140, false, 0, 0, ""},
    {"bank", "开户行", 140, false, 0, 0, ""},
    {"bankno", "开户帐号", 140, false, 0, 0, ""},
    {"remark", "备注", 200, true, 0, 0, ""},
    {"useflag", "停用标志", 70, true, 2, 0, ""},
    {"updatetime", "更新时间", 150, true, 0, 0, ""},
    {"by_updateop", "更新人", 80, true, 0, 0, ""},
};

// Staff directory (v_aa_stafflist).
const GridRow kStaffGrid[] = {
    {"tablecode", "员工编号", 100, true, 0, 0, ""},
    {"name", "员工姓名", 100, true, 0, 0, ""},
    {"namecode", "助记码", 80, true, 0, 0, ""},
    {"by_department", "部门", 100, true, 0, 0, ""},
    {"sex", "性别", 50, true, 0, 0, ""},
    {"phone", "联系电话", 120, true, 0, 0, ""},
    {"job", "职务", 90, true, 0, 0, ""},
    {"birthday", "出生日期", 100, false, 6, 0, ""},
    {"entrydate", "入职日期", 100, true, 6, 0, ""},
    {"leavedate", "离职日期", 100, false, 6, 0, ""},
    {"education", "学历", 70, false, 0, 0, ""},
    {"professional", "专业", 90, false, 0, 0, ""},
    {"school", "毕业院校", 120, false, 0, 0, ""},
    {"place", "籍贯", 90, false, 0, 0, ""},
    {"idcard", "身份证号", 160, false, 0, 0, ""},
    {"wxcode", "微信", 100, false, 0, 0, ""},
    {"e_mail", "邮箱", 140, false, 0, 0, ""},
    {"qq", "QQ", 100, false, 0, 0, ""},
    {"zip", "邮编", 70, false, 0, 0, ""},
    {"adr", "地址", 160, false, 0, 0, ""},
    {"gly_flag", "管理员标志", 80, true, 2, 0, ""},
    {"zjy_flag", "质检员标志", 80, true, 2, 0, ""},
    {"loginflag_p", "电脑登陆标志", 90, true, 2, 0, ""},
    {"loginflag_m", "手机登陆标志", 90, true, 2, 0, ""},
    {"useflag", "离职标志", 70, true, 2, 0, ""},
    {"remark", "备注", 200, true, 0, 0, ""},
};

// N is deduced from the array, so adding a column to a grid takes a new entry and no count.
template <size_t N>
bool insertGrid(QSqlQuery& q, const char* gridName, const GridRow (&rows)[N])
{
    // Numbers start at 1 and hidden columns count too. In the staff grid birthday is hidden and
    // gets 8, entrydate follows with 9, and the last entry, remark, gets 26.
    int no = 0;
    for (const GridRow& r : rows) {
        // Twelve places are bound by position, so the calls below must keep the order of the field
        // list. Fixed in the text are staffid 0, no column fixed right, and d_readonly 1.
        q.prepare(QStringLiteral(
            "insert into s_gridcfg(staffid,gridname,s_truecolname,s_bycolname,d_colcaption,m_colcaption,m_colwidth,"
            "m_colno,m_showflag,m_colfixleft,m_colfixright,d_colproperties,d_decimalplaces,d_readonly,"
            "d_coldisplayformat) values(0,?,?,?,?,?,?,?,?,?,0,?,?,1,?)"));
        q.addBindValue(QString::fromUtf8(gridName));
        q.addBindValue(QString::fromUtf8(r.col));
        q.addBindValue(QString::fromUtf8(r.bycol));
        // The caption is bound twice, as d_colcaption and as m_colcaption. The pair starts out
        // equal; renaming changes the second, and the first stays as the key for matching labels.
        q.addBindValue(QString::fromUtf8(r.caption));
        q.addBindValue(QString::fromUtf8(r.caption));
        q.addBindValue(r.width);
        q.addBindValue(++no);
        q.addBindValue(r.shown ? 1 : 0);
        q.addBindValue(r.fixLeft ? 1 : 0);
        q.addBindValue(r.kind);
        q.addBindValue(r.decimals);
        q.addBindValue(QString::fromUtf8(r.format));
        if (!q.exec())
            return false;
    }
    return true;
}

// Builds the store under a .part name and renames it at the end, so the final name appears for a
// finished store. This matters because MyCreateStores takes an existing file as done.
bool makeStore(const QString& file, TMyStore store, QString* error)
{
    const QString tmp = file + QLatin1String(".part");
    // A run that was broken off may have left its partial file, in which create table would fail.
    QFile::remove(tmp);
    const QString name = QStringLiteral("vrn_mkstore_%1").arg(++g_connNo);
    bool ok = openDb(name, tmp, false, error);
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // One transaction covers the table and its rows, which also spares SQLite a separate disk
        // write for each inserted row.
        db.transaction();
        QSqlQuery q(db);
        switch (store) {
        case TMyStore::ConCfg:
            // The seeded row gives MyReadSrvCfg something to return before a configuration was
            // ever saved.
            ok = q.exec(QLatin1String(kSrvCfgDdl)) &&
                 q.exec(QStringLiteral("insert into srvcfg(srvflag,srvname,srvport,srvpwd) values(0,'127.0.0.1',6102,'')"));
            break;
        case TMyStore::GridCfg:
            // The names must equal the grid name constants in gridcfg.h, since the defaults are
            // looked up by gridname.
            ok = q.exec(QLatin1String(kGridCfgDdl)) && insertGrid(q, "产品目录主项", kGoodsGrid) &&
                 insertGrid(q, "客户目录主项", kCompanyGrid) && insertGrid(q, "员工目录主项", kStaffGrid);
            break;
        case TMyStore::PrintCfg:
            ok = q.exec(QLatin1String(kPrintCfgDdl));
            break;
        }
        // The text is taken while the query still holds it, before finish and close.
        if (!ok && error)
            *error = q.lastError().text();
        ok = ok && db.commit();
        q.finish();
        db.close();
    }
    // Outside the block, so that db and q are gone by now. It also runs after a failed open, which
    // has registered the name as well.
    QSqlDatabase::removeDatabase(name);
    // The connection is closed by this point, as Windows does not rename an open database file.
    // QFile::rename does not overwrite, so a file that appeared in the meantime is kept and the
    // call gives false.
    if (ok)
        ok = QFile::rename(tmp, file);
    if (!ok)
        QFile::remove(tmp);
    return ok;
}
}

// Safe to call on each start: existing stores keep their contents and missing ones are made. It
// stops at the first failure, keeps the stores finished so far, and a later call goes on from
// there. dir has to match MySession.AppDir for TMyLocalDb to find them.
bool MyCreateStores(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make ") + dir;
        return false;
    }
    for (TMyStore s : {TMyStore::ConCfg, TMyStore::GridCfg, TMyStore::PrintCfg}) {
        const QString file = dir + QLatin1Char('/') + MyStoreFileName(s);
        if (QFileInfo::exists(file))
            continue;
        if (!makeStore(file, s, error))
            return false;
    }
    return true;
}
