#pragma once
// Master-detail delta: the pending changes of detail tables written into a
// request as "detailtbname"N, "insertcnt"N/"insertdata"k, "editcnt"N/"editdata"k
// and "delcnt"N/"deldata"k. One builder serves one request.

#include "platform/data/jsonbody.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QString>
#include <QStringList>

#include <vector>

class ServerRequest;
struct TMyWriteOutcome;

class TMyDeltaBuilder {
public:
    TMyDeltaBuilder();

    // Lists and counts of the table built last: five insert entries, four edit
    // entries and one delete entry per row.
    QStringList insertList;
    QStringList editList;
    QStringList deleteList;
    int insertCount = 0;
    int editCount = 0;
    int deleteCount = 0;

    // Next "insertdata", "editdata" and "deldata" numbers of the request.
    int insertIndex = 0;
    int editIndex = 0;
    int deleteIndex = 0;

    // Id columns in which 0 means "none"; such a 0 is sent as null.
    QStringList foreignKeyColumns;
    static QStringList defaultForeignKeyColumns();

    void build(const vrn::MemTable& table, const QString& key);
    void addDetail(vrn::MemTable& table, vrn::OrderedJson& request, int n, const QString& detailTable,
                   const QString& key);
    void reset();

    // Once the server has accepted the request: the pending changes of every
    // table added since the last reset are merged, so they are not sent again.
    void acceptChanges();

private:
    std::vector<vrn::MemTable*> tables_;
};

// The routines under their usual names, over a builder of the caller's.
void MyBuildDeltaLists(const vrn::MemTable& table, const QString& key, TMyDeltaBuilder& delta);
void MyAddDetailJson(vrn::MemTable& table, vrn::OrderedJson& request, int n, const QString& detailTable,
                     const QString& key, TMyDeltaBuilder& delta);
void MyAddDetailJson(vrn::MemTable& table, ServerRequest& request, int n, const QString& detailTable,
                     const QString& key, TMyDeltaBuilder& delta);
void MyResetDetailJson(TMyDeltaBuilder& delta);

// Posts a save request to method and returns what MyWriteResult gives: "msg",
// the unknown-outcome text, or failureText. On success (empty "msg") the
// details' changes are accepted.
QString MySendSave(vrn::HttpClient& client, const QString& method, const ServerRequest& request,
                   const QString& failureText, TMyDeltaBuilder* details = nullptr,
                   TMyWriteOutcome* outcome = nullptr);
