#pragma once
// The stored files of pictures and documents: one folder per account set,
// every file under its stored name, pictures with two thumbnails ("l_" about
// 256 pixels for the picture manager, "s_" about 96 for lists and labels).
// Names are checked before any path is made; the Base64 text that ranged
// downloads slice is made once per file and kept while it is asked for.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

namespace vrnsrv {

class FileStore {
public:
    explicit FileStore(QString root = QString());
    void setRoot(const QString& root);
    QString root() const { return root_; }

    // "{GUID}.ext" with an optional "l_" or "s_"; nothing else reaches the disk.
    static bool validName(const QString& name);
    // The stored name without its thumbnail prefix.
    static QString baseName(const QString& name);

    // Writes the file (replacing one of that name) and, when its bytes are a
    // picture Qt can read (JPEG 2000 included), its thumbnails.
    bool put(int accountid, const QString& name, const QByteArray& bytes, QString* error);
    // The bytes, or false when the name is not held.
    bool get(int accountid, const QString& name, QByteArray* out) const;
    bool exists(int accountid, const QString& name) const;
    // Removes the file and its thumbnails; true when nothing of it is left.
    bool remove(int accountid, const QString& name);
    // The Base64 text (76-character lines, CR LF) of a held file; null when not
    // held. Made once however many ask at the same time (the ranges of one
    // download arrive together), kept while any reply still writes it.
    std::shared_ptr<const QByteArray> base64(int accountid, const QString& name);

    static QByteArray thumbnail(const QByteArray& bytes, int edge, bool* ok);

private:
    QString pathOf(int accountid, const QString& name) const;
    void forget(int accountid, const QString& name);

    QString root_;
    mutable std::mutex mu_;
    std::condition_variable made_;
    struct Cached {
        QString key;
        qint64 stamp;
        std::shared_ptr<const QByteArray> text;  // null while it is being made
    };
    std::list<Cached> cache_;  // most recent first
    qint64 cacheBytes_ = 0;
};

} // namespace vrnsrv
