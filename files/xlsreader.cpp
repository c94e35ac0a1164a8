// .xls: Excel 97-2003 workbooks (BIFF8 in a compound document, stream
// "Workbook") and Excel 5.0/95 ones (BIFF5, stream "Book", strings in the
// CODEPAGE record's code page) are read by our own reader, which also gives the
// cached results of formula cells and strings continued over several records;
// other BIFF versions go to FreeXL.

#include "sheetreader.h"

#include "platform/data/codepage.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <freexl.h>

#include <cstring>

namespace {

quint16 u16(const QByteArray& b, qint64 at) { return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0; }
quint32 u32(const QByteArray& b, qint64 at) { return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0; }
double f64(const QByteArray& b, qint64 at)
{
    if (at + 8 > b.size())
        return 0;
    quint64 v = qFromLittleEndian<quint64>(b.constData() + at);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// ---- compound document -------------------------------------------------------------
bool readStream(const QByteArray& file, const QString& wanted, QByteArray* out)
{
    static const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (file.size() < 512 || std::memcmp(file.constData(), sig, 8) != 0)
        return false;
    const int shift = u16(file, 0x1E);
    const int miniShift = u16(file, 0x20);
    if (shift < 7 || shift > 16 || miniShift > shift)
        return false;
    const qint64 ss = qint64(1) << shift, mss = qint64(1) << miniShift;
    const quint32 nFat = u32(file, 0x2C), dirStart = u32(file, 0x30), cutoff = u32(file, 0x38);
    const quint32 miniFatStart = u32(file, 0x3C);
    quint32 difat = u32(file, 0x44);
    auto sectorAt = [&](quint32 s) -> qint64 { return 512 + qint64(s) * ss; };
    QVector<quint32> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < int(nFat); ++i)
        fatSectors << u32(file, 0x4C + i * 4);
    for (int guard = 0; difat < 0xFFFFFFFA && fatSectors.size() < int(nFat) && guard < 100000; ++guard) {
        const qint64 at = sectorAt(difat);
        for (qint64 i = 0; i < ss / 4 - 1 && fatSectors.size() < int(nFat); ++i)
            fatSectors << u32(file, at + i * 4);
        difat = u32(file, at + ss - 4);
    }
    QVector<quint32> fat;
    fat.reserve(int(fatSectors.size() * ss / 4));
    for (quint32 s : fatSectors) {
        const qint64 at = sectorAt(s);
        if (at + ss > file.size())
            return false;
        for (qint64 i = 0; i < ss / 4; ++i)
            fat << u32(file, at + i * 4);
    }
    auto chain = [&](quint32 start, qint64 limit) {
        QByteArray data;
        for (quint32 s = start, n = 0; s < 0xFFFFFFFA && n < quint32(fat.size()); s = fat.value(int(s), 0xFFFFFFFE), ++n) {
            const qint64 at = sectorAt(s);
            if (at + ss > file.size() + ss)
                break;
            data += file.mid(at, ss);
            if (limit >= 0 && data.size() >= limit)
                break;
        }
        if (limit >= 0)
            data.truncate(int(limit));
        return data;
    };
    const QByteArray dir = chain(dirStart, -1);
    QByteArray root;
    quint32 rootStart = 0;
    qint64 rootSize = 0;
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameLen = u16(dir, e + 0x40);
        const int type = quint8(dir[int(e + 0x42)]);
        QString name;
        for (int i = 0; i + 2 < nameLen && i < 64; i += 2)
            name += QChar(u16(dir, e + i));
        const quint32 start = u32(dir, e + 0x74);
        const qint64 size = u32(dir, e + 0x78);
        if (type == 5) {
            rootStart = start;
            rootSize = size;
        } else if (type == 2 && name.compare(wanted, Qt::CaseInsensitive) == 0) {
            if (size >= cutoff) {
                *out = chain(start, size);
                return out->size() == size;
            }
            // A small stream lives in the mini stream.
            root = chain(rootStart, rootSize);
            const QByteArray miniFatBytes = chain(miniFatStart, -1);
            QByteArray data;
            for (quint32 s = start, n = 0; s < 0xFFFFFFFA && n < 1000000; ++n) {
                data += root.mid(qint64(s) * mss, mss);
                s = u32(miniFatBytes, qint64(s) * 4);
                if (data.size() >= size)
                    break;
            }
            data.truncate(int(size));
            *out = data;
            return out->size() == size;
        }
    }
    return false;
}

// ---- BIFF8 ---------------------------------------------------------------------------
struct Record {
    quint16 type;
    QByteArray data;
};

// A string read across CONTINUE records: each new record starts with a flag byte.
class Pieces {
public:
    explicit Pieces(QVector<QByteArray> parts) : parts_(std::move(parts)) {}
    bool atEnd() const { return part_ >= parts_.size(); }
    bool need(int n)
    {
        while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
            ++part_;
            pos_ = 0;
        }
        return part_ < parts_.size() && pos_ + n <= parts_[part_].size();
    }
    quint8 byte()
    {
        if (!need(1))
            return 0;
        return quint8(parts_[part_][pos_++]);
    }
    quint16 word()
    {
        const quint16 lo = byte();
        return quint16(lo | (byte() << 8));
    }
    quint32 dword()
    {
        const quint32 lo = word();
        return lo | (quint32(word()) << 16);
    }
    void skip(qint64 n)
    {
        while (n > 0 && !atEnd()) {
            if (!need(1))
                continue;
            const qint64 take = qMin<qint64>(n, parts_[part_].size() - pos_);
            pos_ += int(take);
            n -= take;
        }
    }
    QString chars(int count, bool high)
    {
        QString s;
        s.reserve(count);
        while (count > 0 && !atEnd()) {
            if (pos_ >= parts_[part_].size()) {
                ++part_;
                pos_ = 0;
                if (part_ >= parts_.size())
                    break;
                high = (byte() & 1) != 0;  // the continuation's own width
                continue;
            }
            s += high ? QChar(word()) : QChar(byte());
            --count;
        }
        return s;
    }

private:
    QVector<QByteArray> parts_;
    int part_ = 0;
    int pos_ = 0;
};

QString unicodeString(Pieces& p, bool longLength)
{
    const int cch = longLength ? p.word() : p.byte();
    const quint8 flags = p.byte();
    int runs = 0;
    quint32 ext = 0;
    if (flags & 0x08)
        runs = p.word();
    if (flags & 0x04)
        ext = p.dword();
    QString s = p.chars(cch, flags & 1);
    p.skip(qint64(runs) * 4 + ext);
    return s;
}

QString recordString(const QByteArray& data, int at, bool longLength)
{
    Pieces p({data.mid(at)});
    return unicodeString(p, longLength);
}

double rkValue(quint32 rk)
{
    double d;
    if (rk & 2) {
        d = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return (rk & 1) ? d / 100.0 : d;
}

// The text Excel shows for an error value of a cell or a formula's result.
QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    case 0x2B: return QStringLiteral("#GETTING_DATA");
    default: return QString();
    }
}

class BiffBook {
public:
    bool load(const QByteArray& stream, QString* error);
    QStringList names;
    QVector<quint32> offsets;
    bool readSheet(int index, TMySheet* out);

private:
    QString numberText(double v, int xf) const
    {
        const char kind = xf >= 0 && xf < xfDate_.size() ? xfDate_[xf] : 0;
        return kind ? MySheetDateText(v, date1904_, kind == 2, xfCode_.value(xf)) : MySheetNumberText(v);
    }
    // A string of a record at `at`: BIFF8's Unicode string, BIFF5's bytes in the code page.
    QString string(const QByteArray& data, int at, bool longLength) const
    {
        if (!biff5_)
            return recordString(data, at, longLength);
        const int len = longLength ? u16(data, at) : (at < data.size() ? quint8(data[at]) : 0);
        const QByteArray bytes = data.mid(at + (longLength ? 2 : 1), len);
        QStringDecoder dec(vrn::codePageDecoderName(codePage_, "windows-1252").constData());
        return dec.isValid() ? QString(dec.decode(bytes)) : QString::fromLatin1(bytes);
    }
    QByteArray stream_;
    QStringList sst_;
    QVector<char> xfDate_;
    QStringList xfCode_;
    bool date1904_ = false;
    bool biff5_ = false;
    int codePage_ = 1252;
};

QVector<Record> recordsFrom(const QByteArray& s, qint64 at, bool stopAtEof)
{
    QVector<Record> out;
    while (at + 4 <= s.size()) {
        const quint16 type = u16(s, at), len = u16(s, at + 2);
        if (at + 4 + len > s.size())
            break;
        out.push_back({type, s.mid(at + 4, len)});
        at += 4 + len;
        if (stopAtEof && type == 0x000A)
            break;
    }
    return out;
}

bool BiffBook::load(const QByteArray& stream, QString* error)
{
    stream_ = stream;
    const QVector<Record> recs = recordsFrom(stream, 0, true);
    const quint16 version = recs.isEmpty() ? 0 : u16(recs[0].data, 0);
    if (recs.isEmpty() || recs[0].type != 0x0809 || (version != 0x0600 && version != 0x0500)) {
        *error = QStringLiteral("不是Excel 97-2003或5.0/95格式的工作簿");
        return false;
    }
    biff5_ = version == 0x0500;
    QHash<int, QString> formats;
    QVector<int> xfFormats;
    for (int i = 1; i < recs.size(); ++i) {
        const Record& r = recs[i];
        switch (r.type) {
        case 0x0085: {  // BOUNDSHEET
            if (r.data.size() < 8)
                break;
            const int kind = quint8(r.data[5]);
            if (kind != 0)  // charts and macro sheets hold no rows
                break;
            offsets << u32(r.data, 0);
            names << string(r.data, 6, false);
            break;
        }
        case 0x0022:
            date1904_ = u16(r.data, 0) == 1;
            break;
        case 0x0042:  // CODEPAGE
            codePage_ = u16(r.data, 0);
            break;
        case 0x041E:
            formats.insert(u16(r.data, 0), string(r.data, 2, !biff5_));
            break;
        case 0x00E0:
            xfFormats << u16(r.data, 2);
            break;
        case 0x00FC: {  // SST and its CONTINUE records
            QVector<QByteArray> parts{r.data.mid(8)};
            while (i + 1 < recs.size() && recs[i + 1].type == 0x003C)
                parts << recs[++i].data;
            const quint32 unique = u32(r.data, 4);
            Pieces p(parts);
            for (quint32 k = 0; k < unique && !p.atEnd(); ++k)
                sst_ << unicodeString(p, true);
            break;
        }
        default:
            break;
        }
    }
    for (int f : xfFormats) {
        QString shown;
        xfDate_.push_back(MySheetFormatKind(f, formats.value(f), &shown));
        xfCode_.push_back(shown);
    }
    if (names.isEmpty()) {
        *error = QStringLiteral("文件中没有工作表");
        return false;
    }
    return true;
}

bool BiffBook::readSheet(int index, TMySheet* out)
{
    QVector<QStringList> grid;
    auto put = [&](int row, int col, const QString& text) {
        if (text.isEmpty() || row < 0 || col < 0)
            return;
        while (grid.size() <= row)
            grid.append(QStringList());
        QStringList& line = grid[row];
        while (line.size() <= col)
            line << QString();
        line[col] = text;
    };
    const QVector<Record> recs = recordsFrom(stream_, offsets[index], true);
    int pendingRow = -1, pendingCol = -1;  // a formula whose text follows in STRING
    for (const Record& r : recs) {
        const QByteArray& d = r.data;
        const int row = u16(d, 0), col = u16(d, 2), xf = u16(d, 4);
        switch (r.type) {
        case 0x00FD:  // LABELSST
            put(row, col, sst_.value(int(u32(d, 6))));
            break;
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
            put(row, col, string(d, 6, true));
            break;
        case 0x0203:  // NUMBER
            put(row, col, numberText(f64(d, 6), xf));
            break;
        case 0x027E:  // RK
            put(row, col, numberText(rkValue(u32(d, 6)), xf));
            break;
        case 0x00BD: {  // MULRK
            const int last = u16(d, d.size() - 2);
            for (int c = col, at = 4; c <= last && at + 6 <= d.size() - 2; ++c, at += 6)
                put(row, c, numberText(rkValue(u32(d, at + 2)), u16(d, at)));
            break;
        }
        case 0x0205:  // BOOLERR
            if (d.size() >= 8)
                put(row, col, d[7] ? errorText(quint8(d[6])) : d[6] ? QStringLiteral("True") : QStringLiteral("False"));
            break;
        case 0x0006: {  // FORMULA: its cached result
            if (d.size() < 14)
                break;
            if (u16(d, 12) == 0xFFFF) {
                const int kind = quint8(d[6]);
                if (kind == 0) {
                    pendingRow = row;
                    pendingCol = col;
                } else if (kind == 1) {
                    put(row, col, d[8] ? QStringLiteral("True") : QStringLiteral("False"));
                } else if (kind == 2) {
                    put(row, col, errorText(quint8(d[8])));
                }
            } else {
                put(row, col, numberText(f64(d, 6), xf));
            }
            break;
        }
        case 0x0207:  // STRING after a formula
            if (pendingRow >= 0)
                put(pendingRow, pendingCol, string(d, 0, true));
            pendingRow = pendingCol = -1;
            break;
        default:
            break;
        }
    }
    *out = TMySheet();
    if (!grid.isEmpty()) {
        out->columns = grid[0];
        out->rows = grid.mid(1);
    }
    MySheetFinish(out);
    return true;
}

// ---- the reader ------------------------------------------------------------------------
class XlsReader : public IMySheetReader {
public:
    bool open(const QString& path, QString* error) override;
    QStringList sheetNames() const override { return own_ ? book_.names : names_; }
    bool readSheet(const QString& name, TMySheet* out, QString* error) override;

private:
    bool openFreexl(QString* error);
    QString path_;
    bool own_ = false;
    BiffBook book_;
    QStringList names_;
};

bool XlsReader::open(const QString& path, QString* error)
{
    path_ = path;
    own_ = false;
    names_.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray file = f.readAll();
    QByteArray stream;
    if (readStream(file, QStringLiteral("Workbook"), &stream) || readStream(file, QStringLiteral("Book"), &stream)) {
        QString why;
        if (book_.load(stream, &why)) {
            own_ = true;
            return true;
        }
    }
    return openFreexl(error);
}

QString freexlError(int rc)
{
    switch (rc) {
    case FREEXL_BIFF_PASSWORD: return QStringLiteral("工作簿有密码保护");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_INVALID_BOF: return QStringLiteral("不是有效的Excel文件");
    default: return QStringLiteral("无法读取Excel文件（错误 %1）").arg(rc);
    }
}

bool XlsReader::openFreexl(QString* error)
{
    const void* h = nullptr;
    int rc = freexl_open(path_.toLocal8Bit().constData(), &h);
    if (rc != FREEXL_OK || !h) {
        // A null handle with success is a failure too.
        *error = rc != FREEXL_OK ? freexlError(rc) : QStringLiteral("无法读取Excel文件");
        if (h)
            freexl_close(h);
        return false;
    }
    unsigned int count = 0;
    unsigned int pw = 0;
    if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &pw) == FREEXL_OK && pw == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(h);
        *error = freexlError(FREEXL_BIFF_PASSWORD);
        return false;
    }
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h, i, &name) == FREEXL_OK && name)
            names_ << QString::fromUtf8(name);
    }
    freexl_close(h);
    if (names_.isEmpty()) {
        *error = QStringLiteral("文件中没有工作表");
        return false;
    }
    return true;
}

bool XlsReader::readSheet(const QString& name, TMySheet* out, QString* error)
{
    if (own_) {
        const int i = book_.names.indexOf(name);
        if (i < 0) {
            *error = QStringLiteral("工作表不存在：") + name;
            return false;
        }
        return book_.readSheet(i, out);
    }
    const int index = names_.indexOf(name);
    if (index < 0) {
        *error = QStringLiteral("工作表不存在：") + name;
        return false;
    }
    const void* h = nullptr;
    if (freexl_open(path_.toLocal8Bit().constData(), &h) != FREEXL_OK || !h) {
        *error = QStringLiteral("无法读取Excel文件");
        return false;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(h, quint16(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
        freexl_close(h);
        *error = QStringLiteral("无法读取工作表：") + name;
        return false;
    }
    QVector<QStringList> grid;
    grid.resize(int(rows));
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList& line = grid[int(r)];
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            QString text;
            if (freexl_get_cell_value(h, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT: text = QString::number(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: text = MySheetNumberText(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: text = QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
            line << text;
        }
    }
    freexl_close(h);
    *out = TMySheet();
    if (!grid.isEmpty()) {
        out->columns = grid[0];
        out->rows = grid.mid(1);
    }
    MySheetFinish(out);
    return true;
}

} // namespace

std::unique_ptr<IMySheetReader> MyMakeXlsReader() { return std::make_unique<XlsReader>(); }
