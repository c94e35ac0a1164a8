#include "resultset.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"


namespace vrnsrv {

using vrn::FieldType;

vrn::Column columnFromDecl(const QString& name, const QString& decl)
{
    vrn::Column c;
    c.name = name;
    // "name", "name(a)" or "name(a, b)", read by hand: this runs for every column of every result set.
    int i = 0;
    const int n = decl.size();
    while (i < n && decl[i].isSpace()) ++i;
    const int start = i;
    while (i < n && (decl[i].isLetter() || decl[i] == u'_')) ++i;
    const QString base = decl.mid(start, i - start).toLower();
    auto number = [&](bool* seen) {
        while (i < n && decl[i].isSpace()) ++i;
        int v = 0;
        *seen = false;
        while (i < n && decl[i].isDigit()) { v = v * 10 + decl[i].digitValue(); ++i; *seen = true; }
        while (i < n && decl[i].isSpace()) ++i;
        return v;
    };
    int a = 0, b = 0;
    bool hasA = false, hasB = false;
    while (i < n && decl[i].isSpace()) ++i;
    if (i < n && decl[i] == u'(') {
        ++i;
        a = number(&hasA);
        if (hasA && i < n && decl[i] == u',') {
            ++i;
            b = number(&hasB);
        }
        if (!hasA || i >= n || decl[i] != u')') a = b = 0, hasB = false;
    }
    if (base == "integer" || base == "int" || base == "mediumint") c.type = FieldType::Int32;
    else if (base == "bigint") c.type = FieldType::Int64;
    else if (base == "smallint" || base == "tinyint") c.type = FieldType::Int16;
    else if (base == "decimal" || base == "numeric" || base == "money") {
        c.type = FieldType::FmtBCD;
        c.precision = a > 0 ? a : 18;
        c.scale = !hasB ? (base == "money" ? 4 : 0) : b;
    } else if (base == "float" || base == "real" || base == "double") c.type = FieldType::Double;
    else if (base == "bit" || base == "boolean") c.type = FieldType::Boolean;
    else if (base == "date") c.type = FieldType::Date;
    else if (base == "time") c.type = FieldType::Time;
    else if (base == "datetime" || base == "smalldatetime" || base == "timestamp") c.type = FieldType::DateTimeStamp;
    else if (base == "blob" || base == "image" || base == "varbinary" || base == "binary") c.type = FieldType::Blob;
    else if (base == "text" || base == "ntext" || base == "memo") c.type = FieldType::WideMemo;
    else {
        c.type = FieldType::WideString;
        c.size = a > 0 ? a : 255;
    }
    return c;
}

namespace {

// An expression column has no declared type; its first value decides.
vrn::Column columnFromValue(const QString& name, int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER: return columnFromDecl(name, QStringLiteral("integer"));
    case SQLITE_FLOAT: return columnFromDecl(name, QStringLiteral("float"));
    case SQLITE_BLOB: return columnFromDecl(name, QStringLiteral("blob"));
    default: return columnFromDecl(name, QStringLiteral("nvarchar(255)"));
    }
}

// Stored dates and times: "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss[.zzz]]" (or 'T'), "HH:mm:ss".
// Read by hand: Qt's parser asks the C library for the time zone on every value.
int digits(const QString& s, int at, int n)
{
    if (at + n > s.size()) return -1;
    int v = 0;
    for (int i = at; i < at + n; ++i) {
        const int d = s[i].digitValue();
        if (d < 0 || d > 9) return -1;
        v = v * 10 + d;
    }
    return v;
}

QTime parseTime(const QString& t, int at)
{
    const int h = digits(t, at, 2), m = at + 2 < t.size() && t[at + 2] == u':' ? digits(t, at + 3, 2) : -1;
    if (h < 0 || m < 0) return {};
    int sec = 0;
    if (at + 5 < t.size() && t[at + 5] == u':') sec = digits(t, at + 6, 2);
    return sec < 0 ? QTime() : QTime(h, m, sec);
}

QDate parseDate(const QString& t)
{
    if (t.size() < 10 || t[4] != u'-' || t[7] != u'-') return {};
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), d = digits(t, 8, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

QDateTime parseDateTime(const QString& s)
{
    const QString t = s.trimmed();
    const QDate d = parseDate(t);
    if (!d.isValid()) return {};
    QTime tm(0, 0);
    if (t.size() > 10) {
        if (t[10] != u' ' && t[10] != u'T') return {};
        tm = parseTime(t, 11);
        if (!tm.isValid()) return {};
    }
    // Wall-clock fields as stored; the result set carries no zone.
    return QDateTime(d, tm, Qt::UTC);
}

QVariant valueOf(sqlite3_stmt* st, int c, FieldType type)
{
    const int kind = sqlite3_column_type(st, c);
    if (kind == SQLITE_NULL) return {};
    auto text = [&] {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return QString::fromUtf8(p, sqlite3_column_bytes(st, c));
    };
    switch (type) {
    case FieldType::Int16: case FieldType::Int32: case FieldType::Int64:
        if (kind == SQLITE_INTEGER) return qlonglong(sqlite3_column_int64(st, c));
        if (kind == SQLITE_FLOAT) return qlonglong(sqlite3_column_double(st, c));
        { bool ok = false; const qlonglong v = text().trimmed().toLongLong(&ok); return ok ? QVariant(v) : QVariant(); }
    case FieldType::Boolean:
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) return sqlite3_column_double(st, c) != 0;
        { const QString t = text().trimmed().toLower(); return t == "true" || t == "1" || t == "-1"; }
    case FieldType::FmtBCD: case FieldType::BCD: case FieldType::Currency: {
        if (kind == SQLITE_INTEGER) return QString::number(sqlite3_column_int64(st, c));
        const QString t = text().trimmed();
        bool ok = false;
        t.toDouble(&ok);
        return ok ? QVariant(t) : QVariant();
    }
    case FieldType::Double: case FieldType::Single: case FieldType::Extended:
        if (kind == SQLITE_TEXT) { bool ok = false; const double v = text().toDouble(&ok); return ok ? QVariant(v) : QVariant(); }
        return sqlite3_column_double(st, c);
    case FieldType::Date: {
        const QDate d = parseDate(text().trimmed());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Time: {
        const QTime t = parseTime(text().trimmed(), 0);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldType::DateTime: case FieldType::DateTimeStamp: {
        const QDateTime d = parseDateTime(text());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Blob:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
    default:
        return text();
    }
}

} // namespace

bool fillTable(sqlite3_stmt* st, const QString& tableName, vrn::MemTable& table, QString* error, const ResultCaps& caps)
{
    table.clear();
    table.setName(tableName);
    const int n = sqlite3_column_count(st);
    std::vector<bool> typed(n, false);
    std::vector<vrn::Column> cols(n);
    for (int i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* decl = sqlite3_column_decltype(st, i);
        if (decl) { cols[i] = columnFromDecl(name, QString::fromUtf8(decl)); typed[i] = true; }
        else cols[i] = columnFromDecl(name, QStringLiteral("nvarchar(255)"));
    }
    std::vector<QVector<QVariant>> rows;
    int rc;
    bool first = true;
    qint64 bytes = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (int(rows.size()) >= caps.maxRows) {
            if (error) *error = QStringLiteral("查询结果超过%1行，请缩小查询范围！").arg(caps.maxRows);
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const int kind = sqlite3_column_type(st, i);
            if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) bytes += sqlite3_column_bytes(st, i);
        }
        if (bytes > caps.maxBytes) {
            if (error) *error = QStringLiteral("查询结果太大，请缩小查询范围！");
            return false;
        }
        if (first) {
            for (int i = 0; i < n; ++i)
                if (!typed[i]) cols[i] = columnFromValue(cols[i].name, sqlite3_column_type(st, i));
            first = false;
        }
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) row[i] = valueOf(st, i, cols[i].type);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st)));
        return false;
    }
    for (const auto& c : cols) table.addColumn(c);
    table.open();
    for (const auto& r : rows) table.appendStoredRow(vrn::RowState::Unchanged, r, r);
    return true;
}

QByteArray dataContent(const vrn::MemTable& table)
{
    return vrn::base64Encode(vrn::fdbs::write(table));
}

} // namespace vrnsrv
