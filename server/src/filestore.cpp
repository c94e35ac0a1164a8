/*
 * Keeps uploaded files on disk in one directory per account, with two reduced copies of each
 * readable image beside the original, and serves encoded text of them from a bounded memory cache.
 * put() writes the original and derives the l_ and s_ copies through thumbnail(); get() reads any
 * of the three by name. base64() builds on get() and shares each text between callers, so
 * concurrent requests for the same unchanged file wait for one encoding. The cache list, its byte
 * count and the wait condition are used under mu_, which is released during file reading and
 * encoding.
 */
#include "filestore.h"

#include "platform/data/base64.h"
#include "platform/data/bigbuffer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>

namespace vrnsrv {

namespace {
// Measured on the encoded texts, not the file sizes. It can be exceeded for a while, since
// trimming runs only after a new text is stored and spares that text.
constexpr qint64 kCacheLimit = 400ll * 1024 * 1024;
}

FileStore::FileStore(QString root) : root_(std::move(root)) {}

void FileStore::setRoot(const QString& root)
{
    // Cache keys hold only account and name, so texts from the old root would otherwise answer for
    // the new one.
    std::lock_guard l(mu_);
    root_ = root;
    cache_.clear();
    cacheBytes_ = 0;
}

bool FileStore::validName(const QString& name)
{
    // Accepts a braced GUID with an optional l_ or s_ prefix and an optional extension of 1 to 16
    // letters, digits or underscores. No slash can match, so a name cannot add directory levels to
    // the path.
    static const QRegularExpression re(QStringLiteral(
        "^(l_|s_)?\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}(\\.[A-Za-z0-9_]{1,16})?$"));
    return re.match(name).hasMatch();
}

QString FileStore::baseName(const QString& name)
{
    // Callers compare the result with the name itself to tell an original from a prefixed copy.
    if (name.startsWith(QLatin1String("l_")) || name.startsWith(QLatin1String("s_")))
        return name.mid(2);
    return name;
}

QString FileStore::pathOf(int accountid, const QString& name) const
{
    return root_ + QStringLiteral("/%1/").arg(accountid) + name;
}

// Fits an image into an edge by edge square without ever enlarging it: with edge 256, 1000x500
// becomes 256x128, while 200x100 keeps its size. On failure *ok is false and the result is empty.
QByteArray FileStore::thumbnail(const QByteArray& bytes, int edge, bool* ok)
{
    *ok = false;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    r.setAutoTransform(true);
    if (!r.canRead())
        return {};
    // This is the size before the orientation transform; as the bounding box is square, a quarter
    // turn does not affect the fit.
    const QSize size = r.size();
    if (size.isValid() && (size.width() > edge || size.height() > edge))
        r.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));  // decoders that can, decode small
    QImage img = r.read();
    if (img.isNull())
        return {};
    // Catches images whose size was not known before decoding.
    if (img.width() > edge || img.height() > edge)
        img = img.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so images with an alpha channel are written as PNG.
    const bool alpha = img.hasAlphaChannel();
    QImageWriter w(&out, alpha ? "png" : "jpg");
    if (!alpha)
        w.setQuality(85);
    if (!w.write(alpha ? img : img.convertToFormat(QImage::Format_RGB32)))
        return {};
    *ok = true;
    return out.data();
}

// Takes only unprefixed names. Success depends on the original alone: bytes that are not a
// readable image are still stored, just without reduced copies.
bool FileStore::put(int accountid, const QString& name, const QByteArray& bytes, QString* error)
{
    if (!validName(name) || name != baseName(name)) {
        *error = QStringLiteral("文件名称不正确！");
        return false;
    }
    const QString dir = root_ + QStringLiteral("/%1").arg(accountid);
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("无法保存文件！");
        return false;
    }
    auto write = [&](const QString& n, const QByteArray& data) {
        // QSaveFile writes to a temporary file and replaces the target on commit(), so readers
        // never see a half-written file; commit() also reports an earlier failed write.
        QSaveFile f(pathOf(accountid, n));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(data);
        return f.commit();
    };
    forget(accountid, name);
    if (!write(name, bytes)) {
        *error = QStringLiteral("无法保存文件！");
        return false;
    }
    bool ok = false;
    const QByteArray large = thumbnail(bytes, 256, &ok);
    if (ok) {
        // The copies keep the original's extension, whatever format thumbnail() chose.
        write(QStringLiteral("l_") + name, large);
        // Made from the 256 copy, which spares decoding the full image again: 256x128 becomes
        // 96x48.
        const QByteArray small = thumbnail(large, 96, &ok);
        if (ok)
            write(QStringLiteral("s_") + name, small);
    } else {
        // The new content is no image, so copies left from an earlier file of this name must not
        // survive it.
        QFile::remove(pathOf(accountid, QStringLiteral("l_") + name));
        QFile::remove(pathOf(accountid, QStringLiteral("s_") + name));
    }
    return true;
}

bool FileStore::get(int accountid, const QString& name, QByteArray* out) const
{
    if (!validName(name))
        return false;
    QFile f(pathOf(accountid, name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = vrn::bigBuffer(f.size());
    const qint64 n = f.read(bytes.data(), bytes.size());
    if (n < 0)
        return false;
    // A read may return fewer bytes than the size asked for; the unused tail is cut off. *out is
    // assigned only on success.
    bytes.truncate(n);
    *out = std::move(bytes);
    return true;
}

bool FileStore::exists(int accountid, const QString& name) const
{
    return validName(name) && QFileInfo(pathOf(accountid, name)).isFile();
}

bool FileStore::remove(int accountid, const QString& name)
{
    if (!validName(name) || name != baseName(name))
        return false;
    forget(accountid, name);
    // Files that do not exist count as gone, so removing twice succeeds; one failure does not stop
    // the other deletions.
    bool gone = true;
    for (const QString& n : {name, QStringLiteral("l_") + name, QStringLiteral("s_") + name}) {
        const QString p = pathOf(accountid, n);
        if (QFileInfo::exists(p) && !QFile::remove(p))
            gone = false;
    }
    return gone;
}

void FileStore::forget(int accountid, const QString& name)
{
    std::lock_guard l(mu_);
    const QString key = QString::number(accountid) + QLatin1Char('/') + name;
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->key == key) {
            // An entry without text is still being made and was never counted. Its maker will not
            // find it afterwards, so it returns its text without caching it.
            if (it->text)
                cacheBytes_ -= it->text->size();
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the cached text or makes it, and null if the name is invalid or the file cannot be read.
// An entry with null text marks work in progress: later callers with the same key and stamp wait
// on it.
std::shared_ptr<const QByteArray> FileStore::base64(int accountid, const QString& name)
{
    if (!validName(name))
        return nullptr;
    const QString path = pathOf(accountid, name);
    const QFileInfo fi(path);
    if (!fi.isFile())
        return nullptr;
    // Combines modification time and size, so a rewritten file normally stops matching its cached
    // text without an explicit forget().
    const qint64 stamp = fi.lastModified().toMSecsSinceEpoch() ^ fi.size();
    const QString key = QString::number(accountid) + QLatin1Char('/') + name;
    auto find = [&] {
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->key == key && it->stamp == stamp)
                return it;
        return cache_.end();
    };
    std::unique_lock l(mu_);
    // Searched afresh after each wait, because the list may have changed meanwhile. If the maker
    // failed, its entry is gone and one waiter becomes the next maker.
    for (auto it = find(); it != cache_.end(); it = find()) {
        if (it->text) {
            // Moving a used entry to the front makes the back of the list the least recently used
            // end.
            cache_.splice(cache_.begin(), cache_, it);
            return it->text;
        }
        made_.wait(l);  // another request is making it
    }
    // This request makes it; an older text of the name goes.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->key == key) {
            if (it->text)
                cacheBytes_ -= it->text->size();
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
    // Must be in the list before the lock is released, or a second request would start the same
    // work.
    cache_.push_front({key, stamp, nullptr});
    l.unlock();
    QByteArray bytes;
    std::shared_ptr<const QByteArray> text;
    if (get(accountid, name, &bytes)) {
        text = std::make_shared<const QByteArray>(vrn::base64Encode(bytes));
        bytes = QByteArray();
    }
    l.lock();
    // The entry is looked up again because forget(), setRoot() or a request with a newer stamp may
    // have dropped it while the lock was free.
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if (it->key == key && it->stamp == stamp && !it->text) {
            if (text) {
                it->text = text;
                cacheBytes_ += text->size();
            } else {
                // Leaving the empty entry after a failure would keep later callers waiting for
                // good.
                cache_.erase(it);
            }
            break;
        }
    // The oldest finished texts go beyond the limit (replies still writing keep theirs).
    for (auto it = cache_.end(); cacheBytes_ > kCacheLimit && it != cache_.begin();) {
        --it;
        // Entries in progress are skipped, as others wait on them. erase() returns the following
        // element, so the next step back lands on the one before the erased entry.
        if (it->text && it->text != text) {
            cacheBytes_ -= it->text->size();
            it = cache_.erase(it);
        }
    }
    l.unlock();
    // Wakes waiters for all keys, also after a failure; each checks its own entry again.
    made_.notify_all();
    return text;
}

} // namespace vrnsrv
