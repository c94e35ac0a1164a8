#include "colcfg.h"

#include "method.h"
#include "sqlite.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

namespace vrnsrv {

namespace {

QString text(const Json& req, const char* key)
{
    const auto it = req.find(key);
    if (it == req.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

qint64 number(const Json& req, const char* key, bool* ok)
{
    const auto it = req.find(key);
    *ok = false;
    if (it == req.end()) return 0;
    if (it->is_number_integer()) { *ok = true; return it->get<qint64>(); }
    if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(ok);
    return 0;
}

// The value list of one row: 'text' (quotes doubled), numbers, null.
bool parseLiterals(const QString& s, QList<QVariant>* out)
{
    int i = 0;
    const int n = s.size();
    while (true) {
        while (i < n && s[i].isSpace()) ++i;
        if (i < n && s[i] == QLatin1Char('\'')) {
            QString v;
            ++i;
            while (true) {
                if (i >= n) return false;
                if (s[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) { v += QLatin1Char('\''); i += 2; continue; }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            out->append(v);
        } else {
            int j = i;
            while (j < n && s[j] != QLatin1Char(',')) ++j;
            const QString raw = s.mid(i, j - i).trimmed();
            i = j;
            bool ok = false;
            if (raw.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 || raw.isEmpty()) {
                out->append(QVariant());
            } else if (const qint64 v = raw.toLongLong(&ok); ok) {
                out->append(v);
            } else if (const double d = raw.toDouble(&ok); ok) {
                out->append(d);
            } else {
                return false;
            }
        }
        while (i < n && s[i].isSpace()) ++i;
        if (i >= n) return true;
        if (s[i] != QLatin1Char(',')) return false;
        ++i;
    }
}

QStringList columnsOf(sqlite3* db)
{
    QStringList cols;
    Stmt st(db, QStringLiteral("SELECT name FROM pragma_table_info('aa_stafflvcfg')"));
    while (st.ok() && st.step() == SQLITE_ROW) cols << st.text(0).toLower();
    return cols;
}

void bindValue(Stmt& st, int i, const QVariant& v)
{
    if (!v.isValid()) st.bindNull(i);
    else if (v.typeId() == QMetaType::LongLong) st.bind(i, v.toLongLong());
    else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(st.get(), i, v.toDouble());
    else st.bind(i, v.toString());
}

} // namespace

QString saveColCfg(Call& c, int opid, const Json& req)
{
    const QString failed = QStringLiteral("保存失败！");
    const QString grid = text(req, "gridname");
    bool ok = false;
    const qint64 rows = number(req, "rowcnt", &ok);
    if (grid.isEmpty() || !ok || rows < 0 || rows > 1000) return failed;
    // "staffid,gridname," then known columns; the first two are the server's to set.
    QStringList fields = text(req, "fldname").split(QLatin1Char(','));
    for (QString& f : fields) f = f.trimmed().toLower();
    if (fields.size() < 3 || fields[0] != QLatin1String("staffid") || fields[1] != QLatin1String("gridname"))
        return failed;
    const QStringList known = columnsOf(c.db);
    static const QRegularExpression ident(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    QStringList sent;
    for (int i = 2; i < fields.size(); ++i) {
        const QString& f = fields[i];
        if (!ident.match(f).hasMatch() || f == QLatin1String("stafflvcfgid") || f == QLatin1String("staffid")
            || f == QLatin1String("gridname"))
            return failed;
        // Columns of the local defaults that the server does not keep are dropped.
        sent << (known.contains(f) ? f : QString());
    }
    QList<QList<QVariant>> values;
    for (qint64 r = 0; r < rows; ++r) {
        const auto it = req.find("insertdata" + std::to_string(r));
        if (it == req.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return failed;
        QList<QVariant> v;
        if (!parseLiterals(QString::fromStdString((*it)[0].get<std::string>()), &v) || v.size() != fields.size())
            return failed;
        values << v;
    }
    QStringList cols{QStringLiteral("staffid"), QStringLiteral("gridname")}, marks{QStringLiteral("?"), QStringLiteral("?")};
    for (const QString& f : sent)
        if (!f.isEmpty()) { cols << f; marks << QStringLiteral("?"); }

    WriteTx tx(c);
    if (!tx.ok()) return failed;
    Stmt del(c.db, QStringLiteral("DELETE FROM aa_stafflvcfg WHERE staffid = ? AND gridname = ?"));
    if (!del.ok() || del.bind(1, qint64(opid)).bind(2, grid).step() != SQLITE_DONE) return failed;
    for (const QList<QVariant>& v : values) {
        Stmt ins(c.db, QStringLiteral("INSERT INTO aa_stafflvcfg (%1) VALUES (%2)").arg(cols.join(','), marks.join(',')));
        if (!ins.ok()) return failed;
        ins.bind(1, qint64(opid)).bind(2, grid);
        int p = 3;
        for (int i = 0; i < sent.size(); ++i)
            if (!sent[i].isEmpty()) bindValue(ins, p++, v[i + 2]);
        if (ins.step() != SQLITE_DONE) return failed + ins.error();
    }
    return tx.commit() ? QString() : failed;
}

QString copyColCfg(Call& c, const Json& req)
{
    const QString failed = QStringLiteral("复制失败！");
    const QString grid = text(req, "gridname");
    bool ok = false;
    const qint64 source = number(req, "souid", &ok);
    if (grid.isEmpty() || !ok) return failed;
    const qint64 rows = number(req, "rowcnt", &ok);
    if (!ok || rows < 0 || rows > 10000) return failed;
    QList<qint64> targets;
    for (qint64 r = 0; r < rows; ++r) {
        const auto it = req.find("insertdata" + std::to_string(r));
        if (it == req.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return failed;
        const qint64 id = QString::fromStdString((*it)[0].get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok) return failed;
        if (id != source) targets << id;
    }
    const QStringList known = columnsOf(c.db);
    QStringList copied;
    for (const QString& c : known)
        if (c != QLatin1String("stafflvcfgid") && c != QLatin1String("staffid")) copied << c;
    WriteTx tx(c);
    if (!tx.ok()) return failed;
    for (qint64 target : targets) {
        Stmt del(c.db, QStringLiteral("DELETE FROM aa_stafflvcfg WHERE staffid = ? AND gridname = ?"));
        if (!del.ok() || del.bind(1, target).bind(2, grid).step() != SQLITE_DONE) return failed;
        Stmt ins(c.db, QStringLiteral("INSERT INTO aa_stafflvcfg (staffid,%1) SELECT ?,%1 FROM aa_stafflvcfg "
                                    "WHERE staffid = ? AND gridname = ? ORDER BY stafflvcfgid")
                         .arg(copied.join(',')));
        if (!ins.ok() || ins.bind(1, target).bind(2, source).bind(3, grid).step() != SQLITE_DONE) return failed;
    }
    return tx.commit() ? QString() : failed;
}

} // namespace vrnsrv

// ---- XT_ColCfg, XT_ColCopy --------------------------------------------------------

#include "rights.h"
#include "servercore.h"

namespace vrnsrv {

namespace {

// The operator's own configuration, saved by the configuration dialog: its right.
OrderedJson colCfg(Call& c)
{
    if (const QString why = moduleRefusal(c, "017", "表格列配置", WriteOp::Add); !why.isEmpty()) return message(why);
    return message(saveColCfg(c, c.opid, c.req));
}

// Copying replaces other operators' configurations: the grid-configuration right.
OrderedJson colCopy(Call& c)
{
    if (!c.hasRight(QStringLiteral("0101703"))) return message(QStringLiteral("操作被阻止！您没有表格列配置的权限！"));
    return message(copyColCfg(c, c.req));
}

} // namespace

void registerColCfgMethods(Methods& m)
{
    m.add(QStringLiteral("XT_ColCfg"), colCfg);
    m.add(QStringLiteral("XT_ColCopy"), colCopy);
}

} // namespace vrnsrv
