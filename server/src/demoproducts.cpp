/*
 * Fills aa_goods up to a requested row count with products whose varying values are computed from
 * a serial number. The existing count, highest goodsid and dictionary ids are read first; the
 * products and the picture records of some of them are then inserted in one transaction. No image
 * is made here: a picture record only gets a name that encodes its serial, and demoPictureSerial
 * turns that name back into the serial for whoever draws the picture. The two name functions must
 * therefore stay exact inverses.
 */
#include "demoproducts.h"

#include "sqlite.h"

#include <QStringList>
#include <QVector>

namespace vrnsrv {

// Digits are weighted 1, 3, 1, 3 from the left: 693000000001 sums to 6+27+3+3 = 39, so the check
// digit is 1. The caller must pass at least twelve digits. The outer % 10 turns the 10 of a sum
// ending in 0 into 0.
int ean13CheckDigit(const QString& twelve)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += twelve[i].digitValue() * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

namespace {

QVector<qint64> ids(sqlite3* db, const QString& sql)
{
    QVector<qint64> out;
    Stmt st(db, sql);
    while (st.ok() && st.step() == SQLITE_ROW) out << st.integer(0);
    return out;
}

// Wraps i round the list, so any non-negative serial finds an entry; an empty list gives 0.
qint64 pick(const QVector<qint64>& v, qint64 i) { return v.isEmpty() ? 0 : v[int(i % v.size())]; }

const QLatin1String kPicturePrefix("{6B1F0C2A-4D1E-4B7A-9C12-");

} // namespace

QString demoPictureName(qint64 serial)
{
    return kPicturePrefix + QStringLiteral("%1").arg(serial, 12, 16, QLatin1Char('0')).toUpper() + QStringLiteral("}.jpg");
}

// Rebuilding the name and comparing it refuses lower-case hex, signs and extra characters, which
// the number parser or the prefix and suffix tests would let through. *serial is written only on
// success.
bool demoPictureSerial(const QString& name, qint64* serial)
{
    if (!name.startsWith(kPicturePrefix) || !name.endsWith(QLatin1String("}.jpg")))
        return false;
    const QStringView hex = QStringView(name).mid(kPicturePrefix.size(), 12);
    bool ok = false;
    const qint64 v = hex.toLongLong(&ok, 16);
    if (!ok || v <= 0 || demoPictureName(v) != name)
        return false;
    *serial = v;
    return true;
}

int fillDemoProducts(sqlite3* db, int n, QString* error)
{
    Stmt count(db, QStringLiteral("SELECT count(*), coalesce(max(goodsid), 0) FROM aa_goods"));
    if (!count.ok() || count.step() != SQLITE_ROW) { *error = lastError(db); return -1; }
    const qint64 have = count.integer(0), maxId = count.integer(1);
    count = Stmt();
    if (have >= n) return 0;

    // Leaf categories, and the rows of each dictionary a product refers to.
    const QVector<qint64> types = ids(db, QStringLiteral("SELECT goodstypeid FROM aa_goodstype WHERE goodstypeid NOT IN "
                                                         "(SELECT parentid FROM aa_goodstype WHERE parentid IS NOT NULL) ORDER BY goodstypeid"));
    // The first name of each pair is both the key column of the dictionary and the column of
    // aa_goods that refers to it.
    const char* refs[][2] = {{"textureid", "aa_texture"}, {"pareaid", "aa_parea"}, {"unitid", "aa_unit"}, {"brandid", "aa_brand"},
                             {"colorid", "aa_color"}, {"gradeid", "aa_grade"}, {"sizeid", "aa_size"},
                             {"ingredientid", "aa_ingredient"}, {"standardid", "aa_standard"}, {"storeid", "aa_store"},
                             {"companyid", "aa_company"}};
    // Filled in the same order as the tail of cols; the bind loop below depends on that.
    QVector<QVector<qint64>> refIds;
    QStringList cols{QStringLiteral("name"), QStringLiteral("namecode"), QStringLiteral("tablecode"), QStringLiteral("barcode"),
                     QStringLiteral("goodstypeid"), QStringLiteral("inprice"), QStringLiteral("outprice"),
                     QStringLiteral("costprice"), QStringLiteral("qty"), QStringLiteral("printqty"), QStringLiteral("useflag"),
                     QStringLiteral("startdate"), QStringLiteral("updatetime"), QStringLiteral("updateopid")};
    for (const auto& r : refs) {
        refIds << ids(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(QLatin1String(r[0]), QLatin1String(r[1])));
        cols << QLatin1String(r[0]);
    }
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");

    static const char* colours[] = {"红色", "蓝色", "黑色", "白色", "灰色", "绿色", "黄色", "紫色"};
    static const char* colourCodes[] = {"HS", "LS", "HS", "BS", "HS", "LS", "HS", "ZS"};
    static const char* kinds[] = {"纯棉", "速干", "加厚", "轻薄", "弹力", "防水"};
    static const char* kindCodes[] = {"CM", "SG", "JH", "QB", "TL", "FS"};
    static const char* items[] = {"T恤", "衬衫", "卫衣", "外套", "长裤", "短裤", "袜子", "帽子", "运动鞋", "背包"};
    static const char* itemCodes[] = {"TX", "CS", "WY", "WT", "CK", "DK", "WZ", "MZ", "YDX", "BB"};

    Transaction tx(db);
    if (!tx.ok()) { *error = lastError(db); return -1; }
    Stmt ins(db, QStringLiteral("INSERT INTO aa_goods (%1) VALUES (%2)").arg(cols.join(','), marks.join(',')));
    if (!ins.ok()) { *error = ins.error(); return -1; }
    Stmt pic(db, QStringLiteral("INSERT INTO aa_picfile (opid, opdate, referbilltype, refermasterid, referdetailid, "
                                "defaultflag, bm, username, filename, remark, filetype, filesize, filepath, upstatus, "
                                "showflag) VALUES (1, '2023-09-01 08:30:00', 0, ?, ?, 1, 0, ?, ?, '', '.jpg', '12K', '', 0, 1)"));
    if (!pic.ok()) { *error = pic.error(); return -1; }
    int added = 0;
    for (qint64 k = have; k < n; ++k) {
        // Serials continue from the highest goodsid, not from the row count, so gaps do not cause
        // repeats: 3 rows with a highest id of 10 start at 11.
        const qint64 serial = maxId + 1 + (k - have);
        // The divisors are the array sizes above and must change with them. Serial 100 gives c =
        // 4, t = 0, i = 2; combinations repeat after 480 serials, and the serial in the name tells
        // them apart.
        const int c = int(serial % 8), t = int(serial / 8 % 6), i = int(serial / 48 % 10);
        // Three digits and nine padded ones make the twelve that ean13CheckDigit reads.
        const QString twelve = QStringLiteral("693%1").arg(serial, 9, 10, QLatin1Char('0'));
        const double price = 10 + double(serial % 900) / 10;
        int p = 1;
        ins.bind(p++, QStringLiteral("%1%2%3 %4").arg(QString::fromUtf8(colours[c]), QString::fromUtf8(kinds[t]),
                                                      QString::fromUtf8(items[i]))
                          .arg(serial));
        ins.bind(p++, QString::fromLatin1(colourCodes[c]) + QLatin1String(kindCodes[t]) + QLatin1String(itemCodes[i]));
        ins.bind(p++, QStringLiteral("DP%1").arg(serial, 6, 10, QLatin1Char('0')));
        ins.bind(p++, twelve + QString::number(ean13CheckDigit(twelve)));
        ins.bind(p++, pick(types, serial));
        sqlite3_bind_double(ins.get(), p++, price);
        sqlite3_bind_double(ins.get(), p++, price * 2);
        sqlite3_bind_double(ins.get(), p++, price);
        ins.bind(p++, serial % 50);
        ins.bind(p++, qint64(0));
        ins.bind(p++, qint64(serial % 97 == 0 ? 1 : 0));  // a few are no longer in use
        ins.bind(p++, QStringLiteral("2023-09-01"));
        ins.bind(p++, QStringLiteral("2023-09-01 08:30:00"));
        ins.bind(p++, qint64(1));
        // An empty dictionary gives NULL instead of the 0 of pick, which would refer to no row.
        // Dividing by 3 gives three neighbouring serials the same entry.
        for (const QVector<qint64>& r : refIds) {
            if (r.isEmpty()) ins.bindNull(p++);
            else ins.bind(p++, pick(r, serial / 3));
        }
        if (ins.step() != SQLITE_DONE) { *error = ins.error(); return -1; }
        sqlite3_reset(ins.get());
        if (serial % kDemoPictureEvery == 0) {
            // Read before the picture insert, which changes the last row id.
            const qint64 goodsid = sqlite3_last_insert_rowid(db);
            pic.bind(1, goodsid);
            pic.bind(2, goodsid);
            pic.bind(3, QStringLiteral("DP%1.jpg").arg(serial, 6, 10, QLatin1Char('0')));
            pic.bind(4, demoPictureName(serial));
            if (pic.step() != SQLITE_DONE) { *error = pic.error(); return -1; }
            sqlite3_reset(pic.get());
        }
        ++added;
    }
    ins = Stmt();
    pic = Stmt();
    if (!tx.commit()) { *error = lastError(db); return -1; }
    return added;
}

} // namespace vrnsrv
