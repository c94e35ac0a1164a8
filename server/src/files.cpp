// Pictures and documents: the stored files of aa_picfile records, their
// upload, edit and delete (AA_PostFile), whole and ranged reads (AA_GetFile
// "fileflag" "1", AA_GetFile_Thread), the bulk picture import (AA_InputFile)
// and the Excel row import (AA_InputData).
//
// Client text never becomes SQL here: value lists, assignments and match
// conditions are parsed and their values bound; stored names are checked
// before a path is made; confidential records need the right 0101802.

#include "demoproducts.h"
#include "filestore.h"
#include "servercore.h"

#include "files/jp2/jp2handler.h"
#include "platform/data/base64.h"
#include "platform/data/bigbuffer.h"

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QImage>
#include <QBuffer>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <mutex>

namespace vrnsrv {

namespace {

const QString kFileMissing = QStringLiteral("文件不存在！");
const QString kNoRight = QStringLiteral("操作被阻止！您没有此项权限！");

// Gives one FileStore per data directory for the life of the process. The lock covers only the
// look-up, not the use of the store. The reference stays valid after the lock is released because
// the map owns the store through a pointer and no entry is erased. Accounts share the store and
// are told apart by the accountid passed to each of its calls.
FileStore& storeFor(const Call& c)
{
    static std::mutex mu;
    static std::map<QString, std::unique_ptr<FileStore>> stores;
    const QString root = c.options().dataDir + QStringLiteral("/files");
    std::lock_guard l(mu);
    auto& s = stores[root];
    if (!s)
        s = std::make_unique<FileStore>(root);
    return *s;
}

// ---- client value lists, parsed instead of run ----------------------------------------
struct Literal {
    // True for a quoted value only. A bare number or null keeps its characters in value as
    // written.
    bool text = false;
    QString value;
};

// "1,'a''b',-1" -> [1, a'b, -1]; false for anything that is not a plain
// number or a quoted text.
bool parseValues(const QString& list, QList<Literal>* out)
{
    out->clear();
    int i = 0;
    const int n = int(list.size());
    // The <= gives a trailing comma one more round, in which the empty item fails the number test.
    // An empty list is refused the same way, so success means at least one value.
    while (i <= n) {
        Literal lit;
        // The quote must be the item's first character. A blank before it sends the item to the
        // number branch, which refuses it.
        if (i < n && list[i] == QLatin1Char('\'')) {
            lit.text = true;
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (list[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'a''b' is read as a,
                    // then a quote, then b. A single one ends the text, and running out of
                    // characters before that fails the whole list.
                    if (i + 1 < n && list[i + 1] == QLatin1Char('\'')) {
                        lit.value += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                lit.value += list[i++];
            }
        } else {
            const int start = i;
            while (i < n && list[i] != QLatin1Char(','))
                ++i;
            lit.value = list.mid(start, i - start).trimmed();
            // Plain decimals only: signs other than a leading minus, exponents and forms such as
            // .5 are refused.
            static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
            if (!number.match(lit.value).hasMatch() && lit.value.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
                return false;
        }
        out->append(lit);
        if (i >= n)
            break;
        // Only a comma may follow a finished item, so text trailing a closing quote, as in 'a'b,
        // is refused.
        if (list[i] != QLatin1Char(','))
            return false;
        ++i;
    }
    return true;
}

// "defaultflag=-1,bm=0,username='x',remark='y'" -> column -> literal.
bool parseAssignments(const QString& list, QHash<QString, Literal>* out)
{
    out->clear();
    int i = 0;
    const int n = int(list.size());
    // An empty list succeeds with no assignments, and one trailing comma is accepted, unlike in
    // parseValues. Callers have to handle the empty result.
    while (i < n) {
        const int eq = list.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            return false;
        // The column name is whatever stands before the equals sign and is not checked here. The
        // caller must compare it with its own list before using it in a statement.
        const QString col = list.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        int end = i;
        // Finds the end of a quoted value first, so that commas and equals signs inside the quotes
        // stay part of it: remark='a,b=c' is one assignment.
        if (end < n && list[end] == QLatin1Char('\'')) {
            ++end;
            while (end < n) {
                if (list[end] == QLatin1Char('\'')) {
                    if (end + 1 < n && list[end + 1] == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        } else {
            while (end < n && list[end] != QLatin1Char(','))
                ++end;
        }
        // The slice goes through parseValues, so both kinds of list obey the same value rules;
        // exactly one value must come out.
        QList<Literal> one;
        if (!parseValues(list.mid(i, end - i), &one) || one.size() != 1)
            return false;
        // A column named twice keeps its last value.
        out->insert(col, one[0]);
        i = end;
        if (i < n) {
            if (list[i] != QLatin1Char(','))
                return false;
            ++i;
        }
    }
    return true;
}

// Booleans are stored 1/0 (the client writes -1 for true).
qint64 flagValue(const Literal& l) { return l.value.toLongLong() != 0 ? 1 : 0; }

bool mayReadConfidential(const Call& c) { return c.mayReadConfidential(); }

// Composes the right's number from the record's kind and a two-digit operation: kind 0 with
// operation 3 gives 0101003, kind 1 with operation 5 gives 0100405. postFile uses 3 to add, 4 to
// edit and 5 to delete.
QString rightOf(int kind, int op)
{
    if (kind == 1)
        return QStringLiteral("01004%1").arg(op, 2, 10, QLatin1Char('0'));
    return QStringLiteral("01010%1").arg(op, 2, 10, QLatin1Char('0'));
}
bool hasKindRight(const Call& c, int kind, int op) { return c.isAdmin() || c.hasRight(rightOf(kind, op)); }

struct Record {
    // Stays false both when no row matches and when the query fails; the other fields then keep
    // their defaults.
    bool found = false;
    qint64 picfileid = 0;
    int referbilltype = 0;
    bool bm = false;
    QString filename;
};

// Looks a record up by the base name of the given file name. Should several records share a name,
// the one with the lowest picfileid is taken, so repeated calls agree.
Record recordByName(const Call& c, const QString& filename)
{
    Record r;
    Stmt st(c.db, QStringLiteral("SELECT picfileid, referbilltype, bm, filename FROM aa_picfile WHERE filename = ? "
                                 "ORDER BY picfileid LIMIT 1"));
    st.bind(1, FileStore::baseName(filename));
    if (st.ok() && st.step() == SQLITE_ROW) {
        r.found = true;
        r.picfileid = st.integer(0);
        r.referbilltype = int(st.integer(1));
        r.bm = st.integer(2) != 0;
        r.filename = st.text(3);
    }
    return r;
}

// Selects the same columns in the same order as recordByName; a change to Record has to be made in
// both.
Record recordById(const Call& c, qint64 id)
{
    Record r;
    Stmt st(c.db, QStringLiteral("SELECT picfileid, referbilltype, bm, filename FROM aa_picfile WHERE picfileid = ?"));
    st.bind(1, id);
    if (st.ok() && st.step() == SQLITE_ROW) {
        r.found = true;
        r.picfileid = st.integer(0);
        r.referbilltype = int(st.integer(1));
        r.bm = st.integer(2) != 0;
        r.filename = st.text(3);
    }
    return r;
}

// The demo account set's product pictures are drawn when first asked for.
const char* const kDemoPictures[] = {"{6B1F0C2A-4D1E-4B7A-9C11-0A0000000001}.jpg",
                                     "{6B1F0C2A-4D1E-4B7A-9C11-0A0000000002}.jpg",
                                     "{6B1F0C2A-4D1E-4B7A-9C11-0A0000000003}.jpg"};

// Runs on the read path and returns at once for names that are not demo pictures or are already
// stored, so a stored picture is never redrawn over. A failed save is not reported from here: the
// read that follows finds no file and answers so.
void ensureDemoPicture(Call& c, FileStore& store, const QString& name)
{
    const QString base = FileStore::baseName(name);
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (base == QLatin1String(kDemoPictures[i]))
            index = i;
    qint64 serial = 0;
    // The three fixed names are tried first; index stays -1 for a generated product, and the code
    // below uses generated to choose between the two cases.
    const bool generated = index < 0 && demoPictureSerial(base, &serial);
    if ((index < 0 && !generated) || store.exists(c.accountid, base))
        return;
    const QColor colours[] = {QColor(0xE8, 0x6A, 0x5C), QColor(0x4C, 0x9F, 0x70), QColor(0x3D, 0x7E, 0xC8)};
    QImage img(generated ? QSize(400, 300) : QSize(800, 600), QImage::Format_RGB32);
    // Generated pictures belong to every kDemoPictureEvery-th serial, so dividing by it first
    // makes neighbours differ: serials 40, 80 and 120 take colours 1, 2 and 0.
    img.fill(colours[generated ? int(serial / kDemoPictureEvery % 3) : index]);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.setBrush(QColor(255, 255, 255, 60));
    // The radius follows the image height: 600 gives 220 and 300 gives 110.
    p.drawEllipse(img.rect().center(), img.height() * 11 / 30, img.height() * 11 / 30);
    // Text needs the fonts of a GUI application; the server process runs without one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont f = p.font();
        f.setPixelSize(generated ? 56 : 120);
        p.setFont(f);
        p.drawText(img.rect(), Qt::AlignCenter,
                   generated ? QStringLiteral("DP%1").arg(serial, 6, 10, QLatin1Char('0'))
                             : QStringLiteral("SP%1").arg(index + 1, 3, 10, QLatin1Char('0')));
    }
    // The painter has to let go of the image before it is encoded.
    p.end();
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "jpg", 90);
    QString err;
    store.put(c.accountid, base, b.data(), &err);
}

// Whether this caller may read the stored file: its record, if any, is not
// confidential or the caller holds the right to see confidential files.
bool mayRead(Call& c, const QString& name)
{
    const Record r = recordByName(c, name);
    return !r.found || !r.bm || mayReadConfidential(c);
}

// ---- AA_GetFile "1" ----------------------------------------------------------------------
// The stored file's Base64 text for a reader, or null with the refusal written into out.
std::shared_ptr<const QByteArray> readableText(Call& c, const QString& name, OrderedJson& out)
{
    // The name is checked before it reaches the store, since everything below may turn it into a
    // path.
    if (!FileStore::validName(name)) {
        out["msg"] = u8(kFileMissing);
        return nullptr;
    }
    FileStore& store = storeFor(c);
    // Has to come before the text is fetched, or the first request for a demo picture would find
    // nothing.
    ensureDemoPicture(c, store, name);
    // Decided before the text is fetched. Both read methods come through here, so a caller without
    // the right learns neither the content nor the size.
    if (!mayRead(c, name)) {
        out["msg"] = u8(kNoRight);
        return nullptr;
    }
    std::shared_ptr<const QByteArray> text = store.base64(c.accountid, name);
    if (!text)
        out["msg"] = u8(kFileMissing);
    return text;
}

// The reply's "filecontent" is written from the shared text itself (never copied into the result).
void replyText(Call& c, const std::shared_ptr<const QByteArray>& text, qint64 start, qint64 end)
{
    // The range is half open, start included and end not, and counts characters of the Base64
    // text. Sharing the pointer keeps the text alive until the reply has been written.
    c.bulkReply = Call::BulkText{"filecontent", text, qsizetype(start), qsizetype(end - start)};
}

OrderedJson getFile(Call& c)
{
    OrderedJson out = message({});
    // Stays empty when the read is refused; on success the bulk reply set by replyText supplies
    // this key.
    out["filecontent"] = "";
    const QString name = c.str("fileuid");
    const std::shared_ptr<const QByteArray> text = readableText(c, name, out);
    if (!text)
        return out;
    replyText(c, text, 0, text->size());
    return out;
}

// ---- AA_GetFile_Thread --------------------------------------------------------------------
OrderedJson getFileThread(Call& c)
{
    OrderedJson out = message({});
    const QString name = c.str("fileuid");
    // Anything but "1", a missing flag included, asks for the size.
    const bool size = c.str("getflag") != QLatin1String("1");
    if (size)
        out["filesize"] = "0";
    else
        out["filecontent"] = "";
    const std::shared_ptr<const QByteArray> text = readableText(c, name, out);
    if (!text)
        return out;
    if (size) {
        // This is the length of the Base64 text, not of the file, so it is in the same units as
        // startpos and endpos.
        out["filesize"] = std::to_string(text->size());
        return out;
    }
    // A slice of the unescaped Base64 text, line breaks included.
    const qint64 start = qBound<qint64>(0, c.num("startpos"), text->size());
    // Bounding by start makes a reversed range an empty slice. With a text of 100 characters, 80
    // to 200 gives the last 20, and 150 to 200 gives none.
    const qint64 end = qBound<qint64>(start, c.num("endpos"), text->size());
    replyText(c, text, start, end);
    return out;
}

// ---- AA_PostFile ----------------------------------------------------------------------------
// The uploaded file: decoded from the raw request text when the front lifted
// it out (a large file), else from the parsed value.
QByteArray uploadedBytes(const Call& c)
{
    const std::string_view raw = c.lifted("filedata");
    // With no lifted text and no filedata in the request the result is empty, which both callers
    // refuse.
    if (raw.empty())
        return vrn::base64Decode(QByteArray::fromStdString(c.req.value("filedata", std::string())));
    // Sized for the most this much raw text can decode to; the true length is known only after
    // decoding, and truncate then cuts the rest off.
    QByteArray bytes = vrn::bigBuffer(vrn::Base64JsonDecoder::maxBytes(qsizetype(raw.size())));
    vrn::Base64JsonDecoder d;
    qsizetype n = d.feed(raw, bytes.data());
    // Finish writes what the decoder still holds, directly behind the bytes feed has produced.
    n += d.finish(bytes.data() + n);
    bytes.truncate(n);
    return bytes;
}

// The columns a client may name for a new record. Being listed does not mean the client's value is
// stored: insertRecord sets opid, referbilltype, filename and upstatus itself.
const QStringList kPicColumns = {QStringLiteral("opid"),        QStringLiteral("opdate"),        QStringLiteral("referbilltype"),
                                 QStringLiteral("refermasterid"), QStringLiteral("referdetailid"), QStringLiteral("defaultflag"),
                                 QStringLiteral("bm"),          QStringLiteral("username"),      QStringLiteral("filename"),
                                 QStringLiteral("remark"),      QStringLiteral("filetype"),      QStringLiteral("filesize"),
                                 QStringLiteral("filepath"),    QStringLiteral("upstatus"),      QStringLiteral("showflag")};

// Values of a new record by column, from the client's column and value lists.
bool recordValues(const QString& fldname, const QString& fldcontent, QHash<QString, Literal>* out, QString* why)
{
    // Empty parts are dropped before the count is compared, so "a,,b" needs two values. Columns
    // and values are paired by position alone, which is why the counts must agree.
    const QStringList cols = fldname.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<Literal> values;
    if (cols.isEmpty() || !parseValues(fldcontent, &values) || values.size() != cols.size()) {
        *why = QStringLiteral("数据格式不正确！");
        return false;
    }
    out->clear();
    for (int i = 0; i < cols.size(); ++i) {
        // Trimmed and lower-cased to match kPicColumns and the keys insertRecord looks up.
        const QString col = cols[i].trimmed().toLower();
        if (!kPicColumns.contains(col)) {
            *why = QStringLiteral("字段不正确：") + col;
            return false;
        }
        out->insert(col, values[i]);
    }
    return true;
}

// Inserts inside the caller's transaction and returns the new id, or 0 with the reason in *why. On
// 0 the caller must return without committing. An ownerId of 0 or more replaces the client's
// master and detail references; -1 keeps them.
qint64 insertRecord(Call& c, WriteTx& tx, const QHash<QString, Literal>& v, const QString& filename, int owner,
                    qint64 ownerId, QString* why)
{
    Stmt st(c.db, QStringLiteral("INSERT INTO aa_picfile (opid, opdate, referbilltype, refermasterid, referdetailid, "
                                 "defaultflag, bm, username, filename, remark, filetype, filesize, filepath, upstatus, "
                                 "showflag) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,0,?)"));
    const qint64 master = ownerId >= 0 ? ownerId : v.value(QStringLiteral("refermasterid")).value.toLongLong();
    const qint64 detail = ownerId >= 0 ? ownerId : v.value(QStringLiteral("referdetailid")).value.toLongLong();
    // The operator comes from the call, whatever opid the client listed.
    st.bind(1, qint64(c.opid));
    // A missing or malformed opdate falls back to the present time.
    const QDateTime when = QDateTime::fromString(v.value(QStringLiteral("opdate")).value, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    st.bind(2, (when.isValid() ? when : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    st.bind(3, qint64(owner));
    st.bind(4, master);
    st.bind(5, detail);
    st.bind(6, flagValue(v.value(QStringLiteral("defaultflag"))));
    st.bind(7, flagValue(v.value(QStringLiteral("bm"))));
    st.bind(8, v.value(QStringLiteral("username")).value);
    st.bind(9, filename);
    st.bind(10, v.value(QStringLiteral("remark")).value);
    st.bind(11, v.value(QStringLiteral("filetype")).value);
    st.bind(12, v.value(QStringLiteral("filesize")).value);
    st.bind(13, v.value(QStringLiteral("filepath")).value);
    // Only exactly 1 counts as shown here, while flagValue above turns any non-zero number, such
    // as -1, into 1.
    st.bind(14, v.value(QStringLiteral("showflag")).value.toLongLong() == 1 ? 1 : 0);
    if (!st.ok() || st.step() != SQLITE_DONE) {
        *why = QStringLiteral("保存失败！") + lastError(c.db);
        return 0;
    }
    // Taken before the event is raised, so that it is still the id of this insert.
    const qint64 id = sqlite3_last_insert_rowid(c.db);
    WriteEvent e;
    e.kind = WriteEvent::Kind::Insert;
    e.method = c.method;
    e.table = QStringLiteral("aa_picfile");
    e.rowid = id;
    e.changes = 1;
    // Text returned by the event refuses the write; an empty answer lets it stand.
    const QString refused = tx.after(e);
    if (!refused.isEmpty()) {
        *why = refused;
        return 0;
    }
    return id;
}

// Adds (editflag 0), edits (1) or deletes (2) a picture record together with its stored file. Each
// failure leaves through fail, which sets the message and keeps tbid at "0". Returning before the
// commit leaves the database change uncommitted, so every check may simply return.
OrderedJson postFile(Call& c)
{
    OrderedJson out = message({});
    out["tbid"] = "0";
    auto fail = [&](const QString& why) {
        out["msg"] = u8(why);
        return out;
    };
    // A missing flag reads as -1, which matches no operation and ends in the refusal at the
    // bottom.
    const qint64 editflag = c.num("editflag", -1);
    const QString filename = c.str("filename");
    if (editflag == 0) {
        QHash<QString, Literal> v;
        QString why;
        if (!recordValues(c.str("fldname"), c.str("fldcontent"), &v, &why))
            return fail(why);
        // A list without referbilltype counts as kind 0, since an absent value converts to 0. The
        // kind has to be known first because it selects the right that is checked.
        const int kind = int(v.value(QStringLiteral("referbilltype")).value.toLongLong());
        if (kind != 0 && kind != 1)
            return fail(QStringLiteral("图文所属类别不正确！"));
        if (!hasKindRight(c, kind, 3))
            return fail(kNoRight);
        // The name must already be a bare file name; one that baseName would shorten is refused
        // instead of being stored under another name.
        if (!FileStore::validName(filename) || FileStore::baseName(filename) != filename)
            return fail(QStringLiteral("文件名称不正确！"));
        // Files are stored by name within the account, so a second record of the same name would
        // share one file with the first.
        if (recordByName(c, filename).found)
            return fail(QStringLiteral("文件已存在！"));
        // Decoded before the write begins, so that a large upload does not lengthen the write's
        // turn.
        const QByteArray bytes = uploadedBytes(c);
        if (bytes.isEmpty())
            return fail(QStringLiteral("文件内容为空！"));
        WriteTx tx(c);
        if (!tx.ok())
            return fail(QStringLiteral("保存失败！"));
        const qint64 id = insertRecord(c, tx, v, filename, kind, -1, &why);
        if (!id)
            return fail(why);
        // The file is stored after the insert and before the commit. If storing fails, the
        // uncommitted record goes away with the transaction.
        if (!storeFor(c).put(c.accountid, filename, bytes, &why))
            return fail(why);
        if (!tx.commit()) {
            // The file is already stored at this point and would be left without a record.
            storeFor(c).remove(c.accountid, filename);
            return fail(QStringLiteral("保存失败！"));
        }
        out["tbid"] = std::to_string(id);
        return out;
    }
    const std::optional<int> tbid = c.id("tbid");
    if (!tbid)
        return fail(QStringLiteral("记录编号不正确！"));
    // The record is read and checked in the write's own turn: the row checked is the row written.
    WriteTx tx(c);
    if (!tx.ok())
        return fail(editflag == 2 ? QStringLiteral("删除失败！") : QStringLiteral("保存失败！"));
    const Record r = recordById(c, *tbid);
    if (!r.found)
        return fail(editflag == 2 ? QStringLiteral("删除失败！记录不存在。") : QStringLiteral("保存失败！记录不存在。"));
    // Applies to editing and deleting alike, on top of the right for the record's kind checked in
    // each branch.
    if (r.bm && !mayReadConfidential(c))
        return fail(kNoRight);
    if (editflag == 1) {
        // The kind comes from the stored record, so a request cannot choose which right is tested.
        if (!hasKindRight(c, r.referbilltype, 4))
            return fail(kNoRight);
        QHash<QString, Literal> a;
        // On an edit fldcontent holds column=value pairs, not the bare value list it holds for a
        // new record.
        if (!parseAssignments(c.str("fldcontent"), &a))
            return fail(QStringLiteral("数据格式不正确！"));
        // The accepted names are put into the UPDATE text below, so only columns listed here may
        // get that far. The file name is not among them, which keeps the record tied to its stored
        // file.
        static const QStringList editable = {QStringLiteral("defaultflag"), QStringLiteral("bm"), QStringLiteral("username"),
                                             QStringLiteral("remark")};
        QStringList sets;
        QList<Literal> values;
        for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
            if (!editable.contains(it.key()))
                return fail(QStringLiteral("字段不可修改：") + it.key());
            // The editor always sends the flag: only a change of it needs the right.
            if (it.key() == QLatin1String("bm") && (flagValue(it.value()) != 0) != r.bm && !mayReadConfidential(c))
                return fail(kNoRight);
            // Only quoted values can be refused for their size; bare numbers pass this test.
            if (const QString why = c.set->catalog.sizeRefusal(QStringLiteral("aa_picfile"), it.key(), it.value().value);
                it.value().text && !why.isEmpty())
                return fail(why);
            sets << it.key() + QStringLiteral("=?");
            values << it.value();
        }
        // An empty assignment list is a success that writes nothing; an UPDATE without columns
        // would not be valid SQL.
        if (sets.isEmpty()) {
            out["tbid"] = std::to_string(*tbid);
            return out;
        }
        WriteEvent e;
        e.kind = WriteEvent::Kind::Update;
        e.method = c.method;
        e.table = QStringLiteral("aa_picfile");
        // Names the rows the write will touch. An update or delete is announced both before and
        // after it runs, while an insert is only announced afterwards, with its row id.
        e.condition = QStringLiteral("picfileid=%1").arg(*tbid);
        e.phase = WriteEvent::Phase::Before;
        QString refused = tx.before(e);
        if (!refused.isEmpty())
            return fail(refused);
        Stmt st(c.db, QStringLiteral("UPDATE aa_picfile SET %1 WHERE picfileid=?").arg(sets.join(QLatin1Char(','))));
        int i = 1;
        // Walks the unchanged hash a second time. The order is the same as when sets was built, so
        // the n-th value meets the n-th placeholder.
        for (auto it = a.constBegin(); it != a.constEnd(); ++it, ++i) {
            // Flags are stored as 1 or 0, so the client's -1 becomes 1; the other two columns are
            // bound as text.
            if (it.key() == QLatin1String("defaultflag") || it.key() == QLatin1String("bm"))
                st.bind(i, flagValue(it.value()));
            else
                st.bind(i, it.value().value);
        }
        // After the loop i is one past the last assignment, which is the placeholder of the WHERE
        // clause: with two columns set it is 3.
        st.bind(i, qint64(*tbid));
        if (!st.ok() || st.step() != SQLITE_DONE)
            return fail(QStringLiteral("保存失败！") + lastError(c.db));
        e.phase = WriteEvent::Phase::After;
        // Read directly after the UPDATE, before another statement on the connection can replace
        // the count.
        e.changes = sqlite3_changes(c.db);
        refused = tx.after(e);
        if (!refused.isEmpty())
            return fail(refused);
        if (!tx.commit())
            return fail(QStringLiteral("保存失败！"));
        out["tbid"] = std::to_string(*tbid);
        return out;
    }
    if (editflag == 2) {
        if (!hasKindRight(c, r.referbilltype, 5))
            return fail(kNoRight);
        WriteEvent e;
        e.kind = WriteEvent::Kind::Delete;
        e.method = c.method;
        e.table = QStringLiteral("aa_picfile");
        e.condition = QStringLiteral("picfileid=%1").arg(*tbid);
        e.phase = WriteEvent::Phase::Before;
        QString refused = tx.before(e);
        if (!refused.isEmpty())
            return fail(refused);
        // The delete is bound to the id whose record was read and checked above in this same
        // transaction.
        Stmt st(c.db, QStringLiteral("DELETE FROM aa_picfile WHERE picfileid=?"));
        st.bind(1, qint64(*tbid));
        if (!st.ok() || st.step() != SQLITE_DONE)
            return fail(QStringLiteral("删除失败！") + lastError(c.db));
        e.phase = WriteEvent::Phase::After;
        e.changes = sqlite3_changes(c.db);
        refused = tx.after(e);
        if (!refused.isEmpty())
            return fail(refused);
        // The file is touched only once this has succeeded; a failed commit leaves both the record
        // and its file in place.
        if (!tx.commit())
            return fail(QStringLiteral("删除失败！"));
        // The stored file goes once no record names it (the name comes from the record, not the request).
        if (!recordByName(c, r.filename).found && FileStore::validName(r.filename))
            storeFor(c).remove(c.accountid, r.filename);
        out["tbid"] = std::to_string(*tbid);
        return out;
    }
    return fail(QStringLiteral("操作类型不正确！"));
}

// ---- AA_InputFile ----------------------------------------------------------------------------
OrderedJson inputFile(Call& c)
{
    // Attaches an uploaded picture to the product that matches a key taken from the picture, and
    // creates the product when none matches. The product, the picture record and the file succeed
    // or fail together, in the same order as an added record in postFile.
    OrderedJson out = message({});
    auto fail = [&](const QString& why) {
        out["msg"] = u8(why);
        return out;
    };
    if (!c.isAdmin() && !c.hasRight(QStringLiteral("0101203")))
        return fail(kNoRight);
    // "column='key'" with one of the four match columns; nothing else is accepted.
    static const QRegularExpression match(QStringLiteral("^\\s*(tablecode|name|goodsmodal|barcode)\\s*=\\s*'((?:[^']|'')*)'\\s*$"));
    const QRegularExpressionMatch m = match.match(c.str("checkcontent"));
    if (!m.hasMatch())
        return fail(QStringLiteral("匹配条件不正确！"));
    // One of the four names spelled out in the pattern, so it can be placed in the query as a
    // column name; the key itself is bound.
    const QString column = m.captured(1);
    // Undoes the doubling the pattern allowed: a''b becomes a'b.
    const QString key = m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"));
    // A blank key could otherwise match a product whose column is blank.
    if (key.trimmed().isEmpty())
        return fail(QStringLiteral("图文名称中没有可匹配的关键字！"));
    const QString filename = c.str("filename");
    if (!FileStore::validName(filename) || FileStore::baseName(filename) != filename)
        return fail(QStringLiteral("文件名称不正确！"));
    if (recordByName(c, filename).found)
        return fail(QStringLiteral("文件已存在！"));
    QHash<QString, Literal> v;
    QString why;
    if (!recordValues(c.str("fldname"), c.str("fldcontent"), &v, &why))
        return fail(why);
    const QByteArray bytes = uploadedBytes(c);
    if (bytes.isEmpty())
        return fail(QStringLiteral("文件内容为空！"));
    WriteTx tx(c);
    if (!tx.ok())
        return fail(QStringLiteral("保存失败！"));
    qint64 goodsid = 0;
    {
        // When several products match, the one with the lowest goodsid gets the picture. The
        // enclosing block ends the query before the inserts begin.
        Stmt st(c.db, QStringLiteral("SELECT goodsid FROM aa_goods WHERE %1 = ? ORDER BY goodsid LIMIT 1").arg(column));
        st.bind(1, key);
        if (st.ok() && st.step() == SQLITE_ROW)
            goodsid = st.integer(0);
    }
    if (!goodsid) {
        // A new product named by the key: its code (addflag 0) or its name with a numbered code.
        QString code = key;
        if (c.num("addflag") != 0) {
            Stmt n(c.db, QStringLiteral("SELECT COALESCE(MAX(goodsid),0)+1 FROM aa_goods"));
            // The number is one above the highest goodsid, padded to six digits: a highest id of
            // 41 gives SP000042. An empty table, or a failed query, gives SP000001.
            code = QStringLiteral("SP%1").arg(n.ok() && n.step() == SQLITE_ROW ? n.integer(0) : 1, 6, 10, QLatin1Char('0'));
        }
        // The look-up above may have compared another column, so the code can be in use although
        // no product matched. A composed code can be taken as well.
        Stmt dup(c.db, QStringLiteral("SELECT 1 FROM aa_goods WHERE tablecode = ?"));
        dup.bind(1, code);
        if (dup.ok() && dup.step() == SQLITE_ROW)
            return fail(QStringLiteral("产品编号已存在：") + code);
        Stmt ins(c.db, QStringLiteral("INSERT INTO aa_goods (tablecode, name, startdate, updatetime, updateopid) "
                                      "VALUES (?, ?, date('now','localtime'), datetime('now','localtime'), ?)"));
        // The key becomes the name in both cases; with addflag 0 it is the code too.
        ins.bind(1, code).bind(2, key).bind(3, qint64(c.opid));
        if (!ins.ok() || ins.step() != SQLITE_DONE)
            return fail(QStringLiteral("新增产品失败！") + lastError(c.db));
        // Has to be read before insertRecord, whose own insert replaces the last row id.
        goodsid = sqlite3_last_insert_rowid(c.db);
        WriteEvent e;
        e.kind = WriteEvent::Kind::Insert;
        e.method = c.method;
        e.table = QStringLiteral("aa_goods");
        e.rowid = goodsid;
        e.changes = 1;
        const QString refused = tx.after(e);
        if (!refused.isEmpty())
            return fail(refused);
    }
    // The 0 files the picture under products whatever kind the client listed, and goodsid replaces
    // both of the client's references.
    if (!insertRecord(c, tx, v, filename, 0, goodsid, &why))
        return fail(why);
    if (!storeFor(c).put(c.accountid, filename, bytes, &why))
        return fail(why);
    if (!tx.commit()) {
        // As in postFile, a file stored before a failed commit is taken away again.
        storeFor(c).remove(c.accountid, filename);
        return fail(QStringLiteral("保存失败！"));
    }
    return out;
}

// ---- AA_InputData ---------------------------------------------------------------------------
struct Target {
    const char* column;
    // Lookup and Dictionary both turn a name into the id of a row. They differ when the name is
    // unknown: a Lookup refuses the import, a Dictionary adds the name.
    enum Kind { Text, Number, Date, Lookup, Dictionary } kind;
    const char* table = nullptr;  // look-up table, matched by name
    const char* key = nullptr;
};

// Maps the sheet's column captions to columns of aa_goods. inputData puts the column, table and
// key names into statements, so they come only from this fixed table and never from the sheet.
QHash<QString, Target> productTargets()
{
    QHash<QString, Target> t{
        {QStringLiteral("产品编号"), {"tablecode", Target::Text}}, {QStringLiteral("产品名称"), {"name", Target::Text}},
        {QStringLiteral("规格型号"), {"goodsmodal", Target::Text}}, {QStringLiteral("原厂编号"), {"providerno", Target::Text}},
        {QStringLiteral("类别"), {"goodstypeid", Target::Lookup, "aa_goodstype", "goodstypeid"}},
        {QStringLiteral("材质"), {"textureid", Target::Dictionary, "aa_texture", "textureid"}},
        {QStringLiteral("产地"), {"pareaid", Target::Dictionary, "aa_parea", "pareaid"}},
        {QStringLiteral("单位"), {"unitid", Target::Dictionary, "aa_unit", "unitid"}},
        {QStringLiteral("品牌"), {"brandid", Target::Dictionary, "aa_brand", "brandid"}},
        {QStringLiteral("颜色"), {"colorid", Target::Dictionary, "aa_color", "colorid"}},
        {QStringLiteral("等级"), {"gradeid", Target::Dictionary, "aa_grade", "gradeid"}},
        {QStringLiteral("尺码"), {"sizeid", Target::Dictionary, "aa_size", "sizeid"}},
        {QStringLiteral("成分"), {"ingredientid", Target::Dictionary, "aa_ingredient", "ingredientid"}},
        {QStringLiteral("标准"), {"standardid", Target::Dictionary, "aa_standard", "standardid"}},
        {QStringLiteral("客户名称"), {"companyid", Target::Lookup, "aa_company", "companyid"}},
        {QStringLiteral("保质期"), {"pdays", Target::Text}}, {QStringLiteral("批号"), {"batchno", Target::Text}},
        {QStringLiteral("生产日期"), {"pdate", Target::Date}}, {QStringLiteral("长"), {"length", Target::Number}},
        {QStringLiteral("宽"), {"width", Target::Number}}, {QStringLiteral("高"), {"height", Target::Number}},
        {QStringLiteral("默认仓库"), {"storeid", Target::Dictionary, "aa_store", "storeid"}},
        {QStringLiteral("最大库存"), {"maxstock", Target::Number}}, {QStringLiteral("最小库存"), {"minstock", Target::Number}},
        {QStringLiteral("进货价"), {"inprice", Target::Number}}, {QStringLiteral("销售价"), {"outprice", Target::Number}},
        {QStringLiteral("成本价"), {"costprice", Target::Number}}, {QStringLiteral("数量"), {"qty", Target::Number}},
        {QStringLiteral("重量"), {"weight", Target::Number}}, {QStringLiteral("条码"), {"barcode", Target::Text}},
        {QStringLiteral("备注"), {"remark", Target::Text}}};
    // Written out because Target keeps only a pointer: a name composed in the loop would no longer
    // exist when inputData reads it. Entry 0 belongs to the caption numbered 1, and the loop
    // bounds below must match the array lengths.
    static const char* const s[] = {"suserdef1", "suserdef2", "suserdef3", "suserdef4", "suserdef5", "suserdef6",
                                    "suserdef7", "suserdef8", "suserdef9", "suserdef10", "suserdef11", "suserdef12",
                                    "suserdef13", "suserdef14", "suserdef15", "suserdef16", "suserdef17", "suserdef18"};
    static const char* const f[] = {"fuserdef1", "fuserdef2", "fuserdef3", "fuserdef4", "fuserdef5", "fuserdef6"};
    static const char* const d[] = {"duserdef1", "duserdef2", "duserdef3"};
    for (int i = 0; i < 18; ++i)
        t.insert(QStringLiteral("字符型%1").arg(i + 1), {s[i], Target::Text});
    for (int i = 0; i < 6; ++i)
        t.insert(QStringLiteral("数字型%1").arg(i + 1), {f[i], Target::Number});
    for (int i = 0; i < 3; ++i)
        t.insert(QStringLiteral("日期型%1").arg(i + 1), {d[i], Target::Date});
    return t;
}

// Captions depend on the import: 客户名称 is the customer's own name here but a look-up of an existing
// customer in productTargets, and 类别 points to another table. The two maps can therefore not be
// merged.
QHash<QString, Target> customerTargets()
{
    return {{QStringLiteral("客户编号"), {"tablecode", Target::Text}}, {QStringLiteral("客户名称"), {"name", Target::Text}},
            {QStringLiteral("联系电话"), {"phone", Target::Text}},
            {QStringLiteral("类别"), {"companytypeid", Target::Lookup, "aa_companytype", "companytypeid"}},
            {QStringLiteral("联系人"), {"linkman", Target::Text}}, {QStringLiteral("微信"), {"wxcode", Target::Text}},
            {QStringLiteral("邮编"), {"zip", Target::Text}}, {QStringLiteral("地址"), {"adr", Target::Text}},
            {QStringLiteral("网址"), {"url", Target::Text}}, {QStringLiteral("邮箱"), {"e_mail", Target::Text}},
            {QStringLiteral("QQ"), {"qq", Target::Text}}, {QStringLiteral("传真"), {"fax", Target::Text}},
            {QStringLiteral("税号"), {"taxno", Target::Text}}, {QStringLiteral("开户帐号"), {"bankno", Target::Text}},
            {QStringLiteral("开户行"), {"bank", Target::Text}}, {QStringLiteral("备注"), {"remark", Target::Text}}};
}

// Tries the formats in turn and returns the first match as yyyy-MM-dd, dropping a time of day:
// 2023/9/1 and 20230901 both give 2023-09-01. Empty when nothing fits, which includes impossible
// dates such as 2023-02-30.
QString dateText(const QString& v)
{
    for (const char* f : {"yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d", "yyyy.M.d", "yyyyMMdd", "yyyy-MM-dd hh:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(v, QString::fromLatin1(f));
        if (d.isValid())
            return d.date().toString(QStringLiteral("yyyy-MM-dd"));
    }
    const QDate d = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// Imports one sheet row per call. The captions select target columns, the values are checked and
// converted into two parallel lists, and a single INSERT is built from those after the code and
// name have been checked.
OrderedJson inputData(Call& c)
{
    OrderedJson out = message({});
    auto fail = [&](const QString& why) {
        out["msg"] = u8(why);
        return out;
    };
    // Both 0 and 1 import a product; only 2 imports a customer.
    const int inflag = int(c.num("inflag", -1));
    if (inflag < 0 || inflag > 2)
        return fail(QStringLiteral("导入类别不正确！"));
    const bool customers = inflag == 2;
    if (!c.isAdmin() && !c.hasRight(customers ? QStringLiteral("0100703") : QStringLiteral("0101103")))
        return fail(kNoRight);
    // Two parallel arrays: the caption at a position describes the value at the same position,
    // hence the equal sizes required.
    const auto fields = c.req.find("inputfld");
    const auto data = c.req.find("inputdata");
    if (fields == c.req.end() || data == c.req.end() || !fields->is_array() || !data->is_array() ||
        fields->size() != data->size())
        return fail(QStringLiteral("导入数据格式不正确！"));
    const QString table = customers ? QStringLiteral("aa_company") : QStringLiteral("aa_goods");
    // The table's actual columns; a target column this database lacks is passed over below without
    // an error.
    const QStringList existing = c.tableColumns(table);
    const QHash<QString, Target> targets = customers ? customerTargets() : productTargets();
    QStringList columns;
    QList<QVariant> values;  // QString (text) or qint64
    QString code, name;
    // Opened before the values are converted, because that step may add dictionary entries. If the
    // row is refused later, those entries are not committed either.
    WriteTx tx(c);
    if (!tx.ok())
        return fail(QStringLiteral("导入失败！"));
    for (size_t i = 0; i < fields->size(); ++i) {
        if (!(*fields)[i].is_string() || !(*data)[i].is_string())
            return fail(QStringLiteral("导入数据格式不正确！"));
        QString caption = QString::fromStdString((*fields)[i].get<std::string>());
        // Asterisks in a caption do not count: *产品编号 is looked up as 产品编号.
        caption.remove(QLatin1Char('*'));
        const QString value = QString::fromStdString((*data)[i].get<std::string>()).trimmed();
        const auto t = targets.constFind(caption);
        if (t == targets.constEnd())
            return fail(QStringLiteral("未知的字段：") + caption);
        const QString column = QString::fromLatin1(t->column);
        // A repeated column keeps its first non-empty value, since an empty one is not added to
        // columns and leaves the place free for a later one.
        if (!existing.contains(column) || columns.contains(column))
            continue;
        if (column == QLatin1String("tablecode"))
            code = value;
        if (column == QLatin1String("name"))
            name = value;
        // An empty cell leaves its column out of the INSERT, so the column gets its default. For
        // the code and the name this comes after they are noted, and the checks below refuse them
        // when empty.
        if (value.isEmpty())
            continue;
        switch (t->kind) {
        case Target::Text:
            if (const QString why = c.set->catalog.sizeRefusal(table, column, value, caption); !why.isEmpty())
                return fail(why);
            values << value;
            break;
        case Target::Number: {
            bool ok = false;
            // The conversion is only a test; the value is passed on as it was typed.
            value.toDouble(&ok);
            if (!ok)
                return fail(caption + QStringLiteral("不是数字：") + value);
            values << value;
            break;
        }
        case Target::Date: {
            const QString d = dateText(value);
            if (d.isEmpty())
                return fail(caption + QStringLiteral("不是日期：") + value);
            values << d;
            break;
        }
        case Target::Lookup:
        case Target::Dictionary: {
            // Among entries of the same name the lowest id is used, so repeated imports refer to
            // the same one.
            Stmt st(c.db, QStringLiteral("SELECT %1 FROM %2 WHERE name = ? ORDER BY %1 LIMIT 1")
                              .arg(QString::fromLatin1(t->key), QString::fromLatin1(t->table)));
            st.bind(1, value);
            if (st.ok() && st.step() == SQLITE_ROW) {
                // Ids go in as integers while everything else is text; the binding loop tells them
                // apart by that type.
                values << st.integer(0);
            } else if (t->kind == Target::Dictionary) {
                // A dictionary entry the sheet names is made.
                if (const QString why = c.set->catalog.sizeRefusal(QString::fromLatin1(t->table), QStringLiteral("name"), value, caption);
                    !why.isEmpty())
                    return fail(why);
                Stmt ins(c.db, QStringLiteral("INSERT INTO %1 (name) VALUES (?)").arg(QString::fromLatin1(t->table)));
                ins.bind(1, value);
                if (!ins.ok() || ins.step() != SQLITE_DONE)
                    return fail(QStringLiteral("导入失败！") + lastError(c.db));
                // Must be read straight after the insert; the cast keeps the type the binding loop
                // looks for.
                values << qint64(sqlite3_last_insert_rowid(c.db));
            } else {
                // Categories and customers are not created from a sheet, unlike dictionary
                // entries.
                return fail(caption + QStringLiteral("不存在：") + value);
            }
            break;
        }
        }
        // Reached only when the switch has added exactly one value, which keeps columns and values
        // in step. Paths that add no value leave the round before this line.
        columns << column;
    }
    // Also catches a sheet without the column at all, since code then was never set.
    if (code.isEmpty())
        return fail(customers ? QStringLiteral("客户编号不能为空！") : QStringLiteral("产品编号不能为空！"));
    if (name.isEmpty())
        return fail(customers ? QStringLiteral("客户名称不能为空！") : QStringLiteral("产品名称不能为空！"));
    {
        Stmt dup(c.db, QStringLiteral("SELECT 1 FROM %1 WHERE tablecode = ?").arg(table));
        dup.bind(1, code);
        if (dup.ok() && dup.step() == SQLITE_ROW)
            return fail((customers ? QStringLiteral("客户编号已存在：") : QStringLiteral("产品编号已存在：")) + code);
    }
    // These columns are appended after the sheet's own and have no entry in values. The binding
    // loop must therefore handle them before it indexes values.
    for (const char* stamp : {"startdate", "updatetime", "updateopid"})
        if (existing.contains(QString::fromLatin1(stamp)))
            columns << QString::fromLatin1(stamp);
    QStringList marks;
    for (const QString& col : columns) {
        if (col == QLatin1String("startdate"))
            marks << QStringLiteral("date('now','localtime')");
        else if (col == QLatin1String("updatetime"))
            marks << QStringLiteral("datetime('now','localtime')");
        else
            marks << QStringLiteral("?");
    }
    Stmt st(c.db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    // Counts placeholders, not columns, because the two time stamps are SQL expressions without
    // one. For tablecode, name, startdate, updatetime, updateopid the bound positions are 1, 2 and
    // 3, the last being updateopid.
    int bindAt = 1;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i] == QLatin1String("startdate") || columns[i] == QLatin1String("updatetime"))
            continue;
        if (columns[i] == QLatin1String("updateopid")) {
            st.bind(bindAt++, qint64(c.opid));
            continue;
        }
        const QVariant& v = values[i];
        if (v.typeId() == QMetaType::LongLong)
            st.bind(bindAt++, v.toLongLong());
        else
            st.bind(bindAt++, v.toString());
    }
    if (!st.ok() || st.step() != SQLITE_DONE)
        return fail(QStringLiteral("导入失败！") + lastError(c.db));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Insert;
    e.method = c.method;
    e.table = table;
    // Taken right after the row's own INSERT, so it is the id of the imported row and not that of
    // a dictionary entry added earlier.
    e.rowid = sqlite3_last_insert_rowid(c.db);
    e.changes = 1;
    const QString refused = tx.after(e);
    if (!refused.isEmpty())
        return fail(refused);
    if (!tx.commit())
        return fail(QStringLiteral("导入失败！"));
    return out;
}

} // namespace

void registerFileMethods(Methods& m)
{
    MyUseJp2Plugin();
    m.addForm(QStringLiteral("AA_GetFile"), "fileflag", QStringLiteral("1"), getFile, Access::Operator,
              {{"filecontent", ""}});
    m.add(QStringLiteral("AA_GetFile_Thread"), getFileThread, Access::Operator, {{"filesize", "0"}, {"filecontent", ""}});
    // Registration asks only for operator access; the finer rights depend on the operation and the
    // record's kind, so postFile checks them itself.
    m.add(QStringLiteral("AA_PostFile"), postFile, Access::Operator, {{"tbid", "0"}});
    m.add(QStringLiteral("AA_InputFile"), inputFile);
    m.add(QStringLiteral("AA_InputData"), inputData);
    // Confidential records are listed only to those who may open them.
    const RowFilter confidential = [](Call& c) { return mayReadConfidential(c) ? QString() : QStringLiteral("bm = 0"); };
    // The table and the view that lists it are registered separately, because each filter is tied
    // to one name. The condition is chosen per call from the caller's right.
    m.addRowFilter(QStringLiteral("aa_picfile"), confidential);
    m.addRowFilter(QStringLiteral("v_aa_picfilelist"), confidential);
}

} // namespace vrnsrv
