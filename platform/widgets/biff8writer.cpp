#include "platform/widgets/biff8writer.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <cstring>

namespace vrn {

namespace {

constexpr int kMaxRecord = 8224; // payload limit of a BIFF8 record

struct Buf {
    QByteArray b;
    void u8(int v) { b.append(char(v & 0xFF)); }
    void u16(int v) { u8(v); u8(v >> 8); }
    void u32(quint32 v) { u16(int(v & 0xFFFF)); u16(int(v >> 16)); }
    void f64(double d) { char raw[8]; std::memcpy(raw, &d, 8); b.append(raw, 8); }
    void utf16(const QString& s) { for (QChar c : s) u16(c.unicode()); }
};

void record(Buf& out, int type, const QByteArray& payload)
{
    out.u16(type);
    out.u16(int(payload.size()));
    out.b.append(payload);
}

// Text of a cell: at most 32767 characters, as the format allows.
QString cellText(const QString& s) { return s.left(32767); }

QByteArray shortString(const QString& s) // 8-bit length, always UTF-16
{
    Buf p;
    const QString t = s.left(255);
    p.u8(int(t.size()));
    p.u8(1);
    p.utf16(t);
    return p.b;
}

QByteArray longString(const QString& s) // 16-bit length, always UTF-16
{
    Buf p;
    p.u16(int(s.size()));
    p.u8(1);
    p.utf16(s);
    return p.b;
}

QByteArray bof(int dt)
{
    Buf p;
    p.u16(0x0600);
    p.u16(dt);
    p.u16(0x0DBB);
    p.u16(0x07CC);
    p.u32(0);
    p.u32(0x06);
    return p.b;
}

QByteArray font(bool bold)
{
    Buf p;
    p.u16(220);             // 11 pt
    p.u16(bold ? 1 : 0);    // readers of older files take bold from here, Excel from the weight
    p.u16(0x7FFF);
    p.u16(bold ? 700 : 400);
    p.u16(0);
    p.u8(0);
    p.u8(0);
    p.u8(0x86);             // GB2312
    p.u8(0);
    p.b.append(shortString(QStringLiteral("宋体")));
    return p.b;
}

QByteArray xf(int ifnt, int ifmt, bool style)
{
    Buf p;
    p.u16(ifnt);
    p.u16(ifmt);
    p.u16(style ? 0xFFF5 : 0x0001);
    p.u8(0x20);
    p.u8(0);
    p.u8(0);
    p.u8(style ? 0 : 0xFC);
    p.u32(0);
    p.u32(0);
    p.u16(0x20C0);
    return p.b;
}

// Writes the shared string table, splitting into CONTINUE records as needed.
void sst(Buf& out, const QStringList& strings, int total)
{
    QList<QByteArray> recs;
    Buf cur;
    cur.u32(quint32(total));
    cur.u32(quint32(strings.size()));
    for (const QString& s : strings) {
        // The 3-byte header and the first character stay together.
        if (cur.b.size() + 3 + (s.isEmpty() ? 0 : 2) > kMaxRecord) {
            recs << cur.b;
            cur.b.clear();
        }
        cur.u16(int(s.size()));
        cur.u8(1);
        int i = 0;
        while (i < s.size()) {
            const int room = (kMaxRecord - int(cur.b.size())) / 2;
            if (room <= 0) {
                recs << cur.b;
                cur.b.clear();
                cur.u8(1); // a continued string restarts with its flags
                continue;
            }
            const int n = std::min<int>(room, int(s.size()) - i);
            for (int k = 0; k < n; ++k) cur.u16(s[i + k].unicode());
            i += n;
        }
    }
    recs << cur.b;
    for (int k = 0; k < recs.size(); ++k) record(out, k == 0 ? 0x00FC : 0x003C, recs[k]);
}

} // namespace

QByteArray biff8WorkbookStream(const ExportSheet& sheet)
{
    const int ncols = int(sheet.columns.size());
    const int nrows = int(sheet.rows.size()) + 1;

    // Strings and number formats first.
    QStringList strings;
    QHash<QString, int> stringIndex;
    int totalStrings = 0;
    auto sIndex = [&](const QString& s0) {
        const QString s = cellText(s0);
        ++totalStrings;
        auto it = stringIndex.constFind(s);
        if (it != stringIndex.constEnd()) return *it;
        const int i = int(strings.size());
        strings << s;
        stringIndex.insert(s, i);
        return i;
    };
    QStringList formats;  // custom formats, ids 164..
    QVector<int> colXf(ncols, 15);
    for (int c = 0; c < ncols; ++c) {
        const QString f = sheet.columns[c].numberFormat;
        if (!sheet.columns[c].numeric || f.isEmpty()) continue;
        int k = int(formats.indexOf(f));
        if (k < 0) { k = int(formats.size()); formats << f; }
        colXf[c] = 17 + k;
    }

    Buf cells;
    for (int c = 0; c < ncols; ++c) {
        Buf p;
        p.u16(0); p.u16(c); p.u16(16);
        p.u32(quint32(sIndex(sheet.columns[c].caption)));
        record(cells, 0x00FD, p.b);
    }
    for (int r = 1; r < nrows; ++r) {
        const auto& row = sheet.rows[r - 1];
        for (int c = 0; c < ncols && c < int(row.size()); ++c) {
            const ExportCell& cell = row[c];
            Buf p;
            p.u16(r); p.u16(c);
            if (cell.isNumber) {
                p.u16(colXf[c]);
                p.f64(cell.number);
                record(cells, 0x0203, p.b);
            } else if (!cell.text.isEmpty()) {
                p.u16(15);
                p.u32(quint32(sIndex(cell.text)));
                record(cells, 0x00FD, p.b);
            }
        }
    }

    Buf g;
    record(g, 0x0809, bof(0x0005));
    { Buf p; p.u16(1200); record(g, 0x0042, p.b); }
    { Buf p; p.u16(0); p.u16(0); p.u16(0x3A5C); p.u16(0x23BE); p.u16(0x38); p.u16(0); p.u16(0); p.u16(1); p.u16(0x258);
      record(g, 0x003D, p.b); }
    for (int i = 0; i < 4; ++i) record(g, 0x0031, font(false));
    record(g, 0x0031, font(true)); // font index 5 (4 is never used)
    for (int k = 0; k < formats.size(); ++k) {
        Buf p; p.u16(164 + k); p.b.append(longString(formats[k]));
        record(g, 0x041E, p.b);
    }
    for (int i = 0; i < 15; ++i) record(g, 0x00E0, xf(0, 0, true));
    record(g, 0x00E0, xf(0, 0, false));  // 15 default cells
    record(g, 0x00E0, xf(5, 0, false));  // 16 captions, bold
    for (int k = 0; k < formats.size(); ++k) record(g, 0x00E0, xf(0, 164 + k, false));
    { Buf p; p.u16(0x8000); p.u8(0); p.u8(0xFF); record(g, 0x0293, p.b); }
    QString name = sheet.title.trimmed();
    for (QChar bad : QStringLiteral("[]:*?/\\")) name.replace(bad, QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("Sheet1");
    name = name.left(31);
    const int boundPos = int(g.b.size()) + 4; // lbPlyPos is patched below
    { Buf p; p.u32(0); p.u8(0); p.u8(0); p.b.append(shortString(name)); record(g, 0x0085, p.b); }
    sst(g, strings, totalStrings);
    record(g, 0x000A, {});

    Buf s;
    record(s, 0x0809, bof(0x0010));
    { Buf p; p.u32(0); p.u32(quint32(nrows)); p.u16(0); p.u16(ncols); p.u16(0); record(s, 0x0200, p.b); }
    for (int c = 0; c < ncols; ++c) {
        Buf p;
        const int chars256 = std::clamp(sheet.columns[c].width * 256 / 8, 256 * 2, 255 * 256);
        p.u16(c); p.u16(c); p.u16(chars256); p.u16(15); p.u16(0); p.u16(0);
        record(s, 0x007D, p.b);
    }
    s.b.append(cells.b);
    { Buf p; p.u16(0x06B6); p.u16(0); p.u16(0); p.u16(64); p.u16(0); p.u16(0); p.u16(0); p.u32(0);
      record(s, 0x023E, p.b); }
    record(s, 0x000A, {});

    const quint32 sheetPos = quint32(g.b.size());
    for (int i = 0; i < 4; ++i) g.b[boundPos + i] = char((sheetPos >> (8 * i)) & 0xFF);
    return g.b + s.b;
}

QByteArray compoundFile(const QByteArray& stream0, const QString& streamName)
{
    constexpr quint32 kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD, kDif = 0xFFFFFFFC;
    QByteArray stream = stream0;
    // Streams below 4096 bytes would belong in the mini stream; pad instead.
    if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
    if (stream.size() % 512) stream.append(QByteArray(512 - stream.size() % 512, '\0'));
    const quint32 nStream = quint32(stream.size() / 512);
    quint32 nFat = 1, nDif = 0;
    for (;;) {
        nDif = nFat > 109 ? (nFat - 109 + 126) / 127 : 0;
        const quint32 total = nStream + 1 + nFat + nDif;
        if (nFat * 128 >= total) break;
        ++nFat;
    }
    const quint32 dirSect = nStream, fat0 = nStream + 1, dif0 = fat0 + nFat;
    std::vector<quint32> fat(nFat * 128, kFree);
    for (quint32 i = 0; i < nStream; ++i) fat[i] = i + 1 == nStream ? kEnd : i + 1;
    fat[dirSect] = kEnd;
    for (quint32 i = 0; i < nFat; ++i) fat[fat0 + i] = kFat;
    for (quint32 i = 0; i < nDif; ++i) fat[dif0 + i] = kDif;

    Buf h;
    h.b.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.b.append(QByteArray(16, '\0'));
    h.u16(0x003E); h.u16(0x0003); h.u16(0xFFFE); h.u16(9); h.u16(6);
    h.b.append(QByteArray(6, '\0'));
    h.u32(0); h.u32(nFat); h.u32(dirSect); h.u32(0); h.u32(4096);
    h.u32(kEnd); h.u32(0);
    h.u32(nDif ? dif0 : kEnd); h.u32(nDif);
    for (quint32 i = 0; i < 109; ++i) h.u32(i < nFat ? fat0 + i : kFree);

    auto dirEntry = [](Buf& d, const QString& name, int type, quint32 child, quint32 start, quint32 size) {
        const int before = int(d.b.size());
        d.utf16(name);
        d.b.append(QByteArray(64 - name.size() * 2, '\0'));
        d.u16(name.isEmpty() ? 0 : int(name.size() + 1) * 2);
        d.u8(type);
        d.u8(1);
        d.u32(0xFFFFFFFF); d.u32(0xFFFFFFFF); d.u32(child);
        d.b.append(QByteArray(16 + 4 + 8 + 8, '\0'));
        d.u32(start); d.u32(size); d.u32(0);
        Q_ASSERT(d.b.size() - before == 128);
    };
    Buf dir;
    dirEntry(dir, QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    dirEntry(dir, streamName, 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    dirEntry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);
    dirEntry(dir, QString(), 0, 0xFFFFFFFF, 0, 0);

    Buf out;
    out.b.reserve(int(512 * (1 + nStream + 1 + nFat + nDif)));
    out.b.append(h.b);
    out.b.append(stream);
    out.b.append(dir.b);
    for (quint32 v : fat) out.u32(v);
    for (quint32 i = 0; i < nDif; ++i) {
        for (quint32 k = 0; k < 127; ++k) {
            const quint32 f = 109 + i * 127 + k;
            out.u32(f < nFat ? fat0 + f : kFree);
        }
        out.u32(i + 1 < nDif ? dif0 + i + 1 : kEnd);
    }
    return out.b;
}

bool writeXls(const QString& path, const ExportSheet& sheet, QString* error)
{
    if (sheet.rows.size() > 65535 || sheet.columns.size() > 256) {
        if (error) *error = QStringLiteral("too many rows or columns for the xls format");
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    f.write(compoundFile(biff8WorkbookStream(sheet)));
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace vrn
