#pragma once
// Print styles: the local table printcfg in cltprintcfg.db and the template
// files in AppDir/Print. One store serves the style list, the print menu, the
// scan combo, the print engine, the sync and the navigation page's count.
//
// QSqlDatabase is bound to the thread that made it: a store made with the
// default constructor opens a connection of its own (any thread); the GUI
// thread may pass the data module's Con_Print instead.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class TMyLocalDb;

// One row of printcfg.
struct PrintStyle {
    int RecID = 0;
    QString stylename;
    QString DefaultName;
    QString MydefineName;
    QString PrintFile;
    int curno = 0;
    int flag1 = 0;          // class: 0 product label
    int flag2 = 0;          // type: 0 产品标签
    int qty = 0;            // data sets the template reads
    bool defaultstyle = false;
    QString remark;
    QString postop;
    int postaccountid = 0;
    QString postdatetime;   // "yyyy-MM-dd hh:mm:ss", empty when never uploaded
};

// A style as the print menu and the scan combo list it.
struct PrintStyleItem {
    int RecID = 0;
    QString stylename;
    int flag2 = 0;
};

class PrintStyleStore {
public:
    PrintStyleStore();                          // a connection of its own
    explicit PrintStyleStore(QSqlDatabase db);  // the caller's connection (its thread)
    ~PrintStyleStore();
    PrintStyleStore(const PrintStyleStore&) = delete;
    PrintStyleStore& operator=(const PrintStyleStore&) = delete;

    bool isOpen() const;
    // The database's text of the last failure (open, query or write).
    QString lastError() const { return m_error; }

    // Class 0 styles, default styles first, then by curno.
    QList<PrintStyleItem> listProductStyles();
    // Every style by class, type and curno (the style list).
    QList<PrintStyle> listAll();
    // The first row with that file name / that key; nullopt when there is none
    // and also on a failure (then *failed is set and lastError tells why).
    std::optional<PrintStyle> findByFile(const QString& printFile, bool* failed = nullptr);
    std::optional<PrintStyle> findByRecId(int recId, bool* failed = nullptr);

    // insert sets s.RecID; update writes every column of the row s.RecID.
    bool insert(PrintStyle& s);
    bool update(const PrintStyle& s);
    bool remove(int recId);
    // The sync's refresh of an existing row: stylename, MydefineName, defaultstyle,
    // remark, postdatetime and postop from the server; the rest stays local.
    bool refreshFromServer(int recId, const PrintStyle& server);
    // After an upload: who and when.
    bool setPosted(int recId, const QString& postop, const QString& postdatetime);

    // max(curno) + 1 among class 0 styles of that type; 1 when there is none.
    // 0 and failed set (lastError() says why) when it cannot be read.
    int nextCurno(int flag2, bool* failed = nullptr);
    // A class 0 style of that type already has the name.
    bool nameExists(const QString& stylename, int flag2, bool* failed = nullptr);
    // A file name for a new local style, "aa_barcode" + curno + "_" + a random part + ".fr3",
    // that no row and no file in Print uses: a style made here never meets another
    // machine's upload of the same name.
    QString newLocalFileName(int curno);

    // ---- rules, no database -------------------------------------------------------
    // The server's row is newer than the local one: the server has a time and the
    // local row has none or an earlier one, compared to the second. A server row
    // without a time never makes a local row out of date.
    static bool isOutOfDate(const QVariant& localPostdatetime, const QVariant& serverPostdatetime);
    // A stored time as date and time to the second (text or date-time); invalid when empty or unreadable.
    static QDateTime postTime(const QVariant& value);
    static QString postTimeText(const QVariant& value);  // "yyyy-MM-dd hh:mm:ss" or empty
    // A file name that stays inside its folder: no separators, drive colons, control
    // characters, not "." or "..", at most 255 characters.
    static bool isPlainFileName(const QString& name);
    // AppDir/Print/<name>, or empty when the name is not plain.
    static QString templatePath(const QString& printFile);
    static QString templateFolder();                     // AppDir/Print
    static QString sampleTemplatePath();                 // AppDir/Print_bak/Sample_barcode.fr3

private:
    QSqlDatabase db() const;
    std::unique_ptr<TMyLocalDb> m_own;
    QSqlDatabase m_db;
    QString m_error;
};

// Writes bytes to the file through a temporary file and a rename, making the
// folder when it is missing: a failed write never leaves a cut template.
bool MyWriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Copies source over target the same way.
bool MyCopyFileAtomic(const QString& source, const QString& target, QString* error = nullptr);
