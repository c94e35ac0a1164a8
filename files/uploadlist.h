#pragma once
// The list of files waiting to be uploaded, shared by the picture editor and
// the bulk import: one table of aa_picfile rows whose upstatus is the row state
// (0 waiting, 1 saved, 2 failed), the rules that add, copy and remove rows,
// and the save loop that sends one request per waiting or failed row.

#include "files/picfile.h"
#include "platform/data/memtable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

inline constexpr int kMyRowWaiting = 0;
inline constexpr int kMyRowSaved = 1;
inline constexpr int kMyRowFailed = 2;

class TMyUploadList {
public:
    // The table bound to the grid (FDM_Master1). Its columns come from the server.
    vrn::MemTable table;

    // The owner of new rows.
    int ReferBillType = 0;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;

    bool hasColumns() const { return table.columnCount() > 0; }

    // A chosen file: skipped (false) when it is missing, 51201 KB or larger,
    // or the table has no columns.
    bool addFile(const QString& path);
    // A camera frame: always a picture and the default.
    bool addCameraFile(const QString& path);
    // A copy of the row whose file still exists, under a stored name of its own.
    bool copyRow(int row);
    // Rows already saved stay.
    bool canRemove(int row) const;
    bool removeRow(int row);
    int clearUnsaved();  // rows removed

    int state(int row) const;
    void setState(int row, int state, const QString& reason = QString());
    // Why the server refused a row (shown as its hint); empty otherwise.
    QString reason(int row) const;

    TMyPicRow record(int row) const;
    QVector<TMyPicRow> records() const;

private:
    bool append(const TMyPicRow& r);
    QHash<QString, QString> m_reasons;  // by stored name
};

// What one row's request got back.
struct TMyUploadOutcome {
    int row = 0;
    bool answered = false;  // a reply with "msg" (and a numeric "tbid" where asked) arrived
    QString msg;
};

struct TMyUploadOptions {
    QString method;            // "AA_PostFile" or "AA_InputFile"
    bool readFiles = true;     // false for edits: no file is read or sent
    bool needTbid = false;     // a reply without a numeric "tbid" is no answer
    // The request of one row; filedata is the wrapped Base64 text (empty for edits).
    std::function<ServerRequest(const TMyPicRow& row, const QByteArray& filedata)> build;
    // A reason to refuse a row without sending it (empty: send it).
    std::function<QString(const TMyPicRow& row)> refuse;
};

// The save loop, on a worker: rows saved (state 1) are passed over, and in add
// mode missing and empty files too. onOutcome runs for every row that was sent,
// onStep for every row. Returns false when a file could not be read (the loop
// ends there).
bool MyUploadRows(vrn::HttpClient& client, const QVector<TMyPicRow>& rows, const TMyUploadOptions& options,
                  const std::function<void(const TMyUploadOutcome&)>& onOutcome, const std::function<void()>& onStep);
