// The server under many clients: the worker pool and kept-alive connections,
// writes committed together, and result sets written as the rows come.
#include "httpfront.h"
#include "replybuffers.h"
#include "resultset.h"
#include "sqlite.h"
#include "store.h"
#include "vrnsrv.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/jsonbody.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

using namespace std::chrono_literals;

// Polls about every 5 ms for up to 2000 rounds, so at least ten seconds before it gives up. The
// condition is asked once more after the loop, so it has to be one that stays true once reached,
// not one that may flicker.
void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    // A timeout is recorded as a failure, but ASSERT_TRUE returns only from this helper: the
    // calling test goes on with its next line.
    ASSERT_TRUE(done());
}

TEST(WorkerPool, AQueuedConnectionIsAShortageOnlyWhenNoWorkerIsFree)
{
    vrnsrv::WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> running{0}, finished{0};
    // The jobs hold their worker until release is set, so the test decides how many workers are
    // busy at each check.
    auto job = [&] {
        ++running;
        while (!release) std::this_thread::sleep_for(1ms);
        ++finished;
    };
    pool.enqueue(job);
    waitUntil([&] { return running == 1; });
    // One worker is still free: the next connection is taken at once, nobody starves.
    pool.enqueue(job);
    // Read straight after the enqueue, when the second job may still be in the queue: a queued job
    // with a free worker must already count as 0.
    EXPECT_EQ(pool.starved(), 0);
    waitUntil([&] { return running == 2; });
    EXPECT_EQ(pool.starved(), 0);
    // Both busy: a third waits with no worker to take it.
    pool.enqueue(job);
    // Two workers, two running jobs and one queued job: 3 - 2 = 1 is starved.
    EXPECT_EQ(pool.starved(), 1);
    release = true;
    // All three jobs must be past their last use of the atomics before the test returns, because
    // those are destroyed before the pool, which was declared first.
    waitUntil([&] { return finished == 3; });
    waitUntil([&] { return pool.starved() == 0; });
}

// Returns a connected loopback socket that the caller has to close, or -1 with nothing left open.
// A raw socket lets the test hold one connection for as long as it likes, with no client library
// reconnecting behind its back.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One handshake on a raw kept-alive connection; false when the server closed it.
bool handshake(int fd)
{
    const std::string body = R"({"loginflag":"0","cltpwd":""})";
    // HTTP/1.1 keeps a connection open unless a header says otherwise, so none is sent. The length
    // is taken from the body itself and must match it, or the server would wait for more bytes or
    // read the rest as another request.
    const std::string req = "POST /VRNSrv/10.2/TServerMethods1/AA_LinkSrv/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A partial send counts as a failure too.
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
    std::string got;
    char buf[4096];
    // The reply is recognised by two pieces of its text instead of its length header. Searching
    // everything received so far also finds a piece that was split over two reads.
    while (got.find("\"linkstatus\"") == std::string::npos || got.find("}]}") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds apply to each wait for data, not to the whole reply.
        if (::poll(&p, 1, 20000) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 means that the server closed the connection, a negative value an error; both end the
        // handshake as failed.
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
    return true;
}

TEST(KeptAliveConnections, StayOpenWhileWorkersAreFree)
{
    QTemporaryDir dir;
    vrnsrv::Options o;
    o.dataDir = dir.path();
    o.port = 0;
    o.fastHash = true;
    // More workers than the two idle connections and the one passing client at a time can occupy,
    // so the idle ones are not competing for a scarce worker.
    o.workers = 6;
    vrnsrv::Server server(o);
    ASSERT_TRUE(server.start());
    // Two counters keep their connections; they sit idle while others come and go.
    int idle[2];
    for (int& fd : idle) {
        fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(handshake(fd));
    }
    // Each round makes a new client whose connection ends with it, so 40 connections come and go
    // beside the two idle ones.
    for (int i = 0; i < 40; ++i) {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/", R"({"loginflag":"0","cltpwd":""})", "application/json");
        ASSERT_TRUE(res);
        std::this_thread::sleep_for(2ms);
    }
    // Their next requests are answered on the same connections.
    for (int fd : idle) {
        EXPECT_TRUE(handshake(fd));
        ::close(fd);
    }
}

// ---- writes committed together ---------------------------------------------------

class GroupCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString err;
        ASSERT_TRUE(store.open(dir.path(), vrnsrv::DemoSetup{QStringLiteral("a"), QStringLiteral("b"), true}, {}, &err))
            << err.toStdString();
        set = store.account(1);
        ASSERT_TRUE(set);
        // The primary key makes a second insert of the same k fail, which is how a test gets a
        // turn whose work goes wrong halfway.
        ASSERT_TRUE(turn([](sqlite3* db) { return exec(db, "CREATE TABLE w (k text PRIMARY KEY)"); }));
    }
    static bool exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // One turn: its work, kept when the work says so; true when it was committed durably.
    bool turn(const std::function<bool(sqlite3*)>& work, QString* why = nullptr)
    {
        return turnOn([&](vrnsrv::Connection* c) { return work(c->db); }, why);
    }
    // Takes the writing turn, does the work and finishes on the same thread. Without a connection
    // it returns false and leaves why untouched; after a successful take, finish runs even for
    // work that is not kept, since the turn has to be given up either way.
    bool turnOn(const std::function<bool(vrnsrv::Connection*)>& work, QString* why = nullptr)
    {
        QString err;
        vrnsrv::Connection* c = set->writes.take(&err);
        if (!c) return false;
        const bool keep = work(c);
        const bool ok = set->writes.finish(keep, &err);
        if (why) *why = err;
        return ok;
    }
    std::set<std::string> stored()
    {
        // The lease is declared before the statement, so the statement is destroyed first and
        // never outlives the connection it reads from.
        vrnsrv::Lease l = set->lease();
        std::set<std::string> out;
        vrnsrv::Stmt st(l.db(), QStringLiteral("SELECT k FROM w"));
        while (st.step() == SQLITE_ROW) out.insert(st.text(0).toStdString());
        return out;
    }
    // Declared before the store so that it is destroyed after it: the folder is removed only once
    // the store is gone.
    QTemporaryDir dir;
    vrnsrv::Store store;
    vrnsrv::AccountSet* set = nullptr;
};

TEST_F(GroupCommit, TurnsShareOneCommitAndEachUndoesOnlyItsOwnWork)
{
    set->writes.limits.maxOpenMs = 60000;  // the commit waits for every turn asked for, however slow this machine is
    // SetUp has already committed a turn to create the table, so only differences from these
    // counts say anything about this test.
    const auto before = set->writes.stats();
    // Each flag starts at the opposite of what is expected, so a thread that never reports its
    // result fails the test.
    bool firstOk = false, secondOk = false, thirdOk = true;
    // Taken by hand, because turn() would also finish it before the other two could queue up
    // behind it.
    vrnsrv::Connection* c = set->writes.take(nullptr);
    ASSERT_TRUE(c);
    ASSERT_TRUE(exec(c->db, "INSERT INTO w VALUES ('first')"));
    // Two more turns ask while the first holds its turn: the second's work fails and is undone.
    std::thread second, third;
    second = std::thread([&] { secondOk = turn([](sqlite3* db) { return exec(db, "INSERT INTO w VALUES ('second')"); }); });
    // Waiting for the second turn to be queued before starting the third fixes their order.
    waitUntil([&] { return set->writes.queued() == 1; });
    third = std::thread([&] {
        // The first insert succeeds and the second hits the key that the first turn stored. The
        // row 'third' must then vanish with its own turn while 'first' stays, although all of it
        // happens in one transaction.
        thirdOk = turn([](sqlite3* db) { return exec(db, "INSERT INTO w VALUES ('third')") && exec(db, "INSERT INTO w VALUES ('first')"); });
    });
    waitUntil([&] { return set->writes.queued() == 2; });
    firstOk = set->writes.finish(true, nullptr);  // returns once the shared commit is durable
    second.join();
    third.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_FALSE(thirdOk);
    EXPECT_EQ(stored(), (std::set<std::string>{"first", "second"}));
    const auto after = set->writes.stats();
    // Three turns, one commit: 'first' and 'second' are the two kept, and the undone third adds to
    // neither count.
    EXPECT_EQ(after.commits - before.commits, 1u);
    EXPECT_EQ(after.turnsKept - before.turnsKept, 2u);
    // Later turns open a transaction of their own.
    EXPECT_TRUE(turn([](sqlite3* db) { return exec(db, "INSERT INTO w VALUES ('later')"); }));
    EXPECT_EQ(stored().count("later"), 1u);
}

TEST_F(GroupCommit, AWriteThatSqliteRollsBackFailsTheTurnsOfItsCommit)
{
    set->writes.limits.maxOpenMs = 60000;
    vrnsrv::Connection* c = set->writes.take(nullptr);
    ASSERT_TRUE(c);
    ASSERT_TRUE(exec(c->db, "INSERT INTO w VALUES ('kept')"));
    QString why;
    bool interruptedOk = true;
    std::thread second([&] {
        interruptedOk = turnOn([](vrnsrv::Connection* w) {
            // Stopped by the time limit: SQLite undoes the whole transaction, the first turn's work too.
            w->setTimeLimit(1);
            // One statement asked for 100 million rows cannot end within the limit, so it is
            // interrupted in the middle of its insert. An interrupted INSERT makes SQLite roll
            // back the enclosing transaction, not just the statement.
            return exec(w->db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) "
                               "INSERT INTO w SELECT 'x' || i FROM n");
        });
    });
    waitUntil([&] { return set->writes.queued() == 1; });
    // The first turn's own insert succeeded, yet finish must report failure with a reason: it
    // answers for the shared commit, and that never happened.
    const bool firstOk = set->writes.finish(true, &why);
    second.join();
    EXPECT_FALSE(interruptedOk);
    EXPECT_FALSE(firstOk);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(stored().empty());
    // A later turn has to work normally, so neither the lost transaction nor the time limit may
    // stick to the writing connection.
    EXPECT_TRUE(turn([](sqlite3* db) { return exec(db, "INSERT INTO w VALUES ('after')"); }));
    EXPECT_EQ(stored(), (std::set<std::string>{"after"}));
}

TEST_F(GroupCommit, ManyWritersLoseNothingAndTheWalIsCheckpointedForThem)
{
    const int writers = 12, each = 120;
    // One inner vector per writer: each thread appends only to its own, so no lock is needed until
    // all are joined.
    std::vector<std::vector<std::string>> kept(writers), undone(writers);
    std::vector<std::thread> threads;
    for (int n = 0; n < writers; ++n) {
        threads.emplace_back([&, n] {
            for (int i = 0; i < each; ++i) {
                // Writer and round make each key unique, so no insert fails as a duplicate; the
                // 400 letters of padding make the rows large enough to fill many pages.
                const std::string k = std::to_string(n) + "-" + std::to_string(i) + std::string(400, 'p');
                const bool keep = i % 7 != 3;
                // The insert runs even when keep is false, so there is real work to undo.
                const bool ok = turn([&](sqlite3* db) { return exec(db, "INSERT INTO w VALUES ('" + k + "')") && keep; });
                (ok ? kept : undone)[size_t(n)].push_back(k);
            }
        });
    }
    for (auto& t : threads) t.join();
    const std::set<std::string> rows = stored();
    size_t keptCount = 0;
    for (int n = 0; n < writers; ++n) {
        for (const auto& k : kept[size_t(n)]) EXPECT_EQ(rows.count(k), 1u) << k;
        for (const auto& k : undone[size_t(n)]) EXPECT_EQ(rows.count(k), 0u) << k;
        keptCount += kept[size_t(n)].size();
    }
    EXPECT_EQ(rows.size(), keptCount);
    // Rounds 3, 10, ... 115 are undone, 17 of 120. The formula gives 120 - 120 / 7 - 0 = 103, as
    // 120 % 7 = 1 leaves no further undone round, and 12 * 103 = 1236 rows. It also shows that no
    // turn failed unexpectedly.
    EXPECT_EQ(keptCount, size_t(writers * (each - each / 7 - (each % 7 > 3 ? 1 : 0))));
    // Far more than a WAL's worth of pages was written: the checkpoint thread has run.
    waitUntil([&] { return set->writes.stats().checkpoints > 0; });
}

// ---- result sets written as the rows come ----------------------------------------

// Every kind of value SQLite may hold, in columns of every declared type the schema uses.
TEST(ResultWriting, RowsWrittenAsTheyComeAreTheTableWrittenWhole)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The position in this list is the column's number in the queries below: c4 is bit, c8 float,
    // c14 blob and c16 text. A type added anywhere but at the end shifts them.
    const char* types[] = {"integer", "int", "bigint", "smallint", "bit", "decimal(18,4)", "numeric(10)", "money", "float",
                           "real", "date", "time", "datetime", "smalldatetime", "blob", "image", "text", "ntext",
                           "nvarchar(50)", "varchar", "xyz"};
    QStringList cols;
    for (size_t i = 0; i < std::size(types); ++i) cols << QStringLiteral("c%1 %2").arg(i).arg(QString::fromLatin1(types[i]));
    ASSERT_TRUE(vrnsrv::execScript(db, QStringLiteral("CREATE TABLE t (%1)").arg(cols.join(QLatin1Char(','))), nullptr));
    // These are SQL expressions, not finished values. SQLite converts each by the column's
    // declared type, so '12.30' becomes a number in a decimal column and stays text in a text one.
    const char* probes[] = {
        "NULL", "0", "1", "-1", "42", "9007199254740993", "-9223372036854775808", "1.5", "-0.0", "1e300", "1e999", "-1e999",
        "''", "'text'", "'  12  '", "'1'", "'true'", "'TRUE'", "'-1'", "'false'", "'0'", "'yes'", "'2024-05-06'",
        "'2024-05-06 07:08:09'", "'2024-05-06T07:08'", "'2024-05-06 07:08:09.123'", "'07:08:09'", "'25:99'", "'2024-13-45'",
        "' 2024-05-06 07:08 '", "'２０２４-05-06'", "'2024-05-06x07:08'", "'2024-05-06 24:00:00'", "'0000-01-01'", "1e20",
        "123456789.125", "0.1", "-7", "'12,5'",
        "'12.30'", "'+1.5'", "'007'", "'1e5'", "'1.5e-3'", "'-.5'", "'.'", "'abc\"\\'", "char(1)||'x'||char(31)||char(127)",
        "'tab'||char(9)||'nl'||char(10)||char(13)||char(8)||char(12)", "'中文T恤'", "'😀 emoji'", "char(8232)||char(65279)",
        "CAST(x'fffe41' AS TEXT)", "CAST(x'eda080' AS TEXT)", "CAST(x'efbbbf41' AS TEXT)", "CAST(x'41004200' AS TEXT)",
        "CAST(x'c0af' AS TEXT)", "CAST(x'e4b8' AS TEXT)", "CAST(x'f4908080' AS TEXT)", "x'00ff10'", "x''", "zeroblob(3)"};
    for (const char* p : probes) {
        // One row per probe with the same expression in each column, so the rowid is the probe's
        // place in the list: "rowid > 2" skips NULL and 0 and starts at 1.
        QStringList vals;
        for (size_t i = 0; i < std::size(types); ++i) vals << QString::fromUtf8(p);
        ASSERT_TRUE(vrnsrv::execScript(db, QStringLiteral("INSERT INTO t VALUES (%1)").arg(vals.join(QLatin1Char(','))), nullptr)) << p;
    }
    const QString queries[] = {
        QStringLiteral("SELECT * FROM t"),
        QStringLiteral("SELECT * FROM t WHERE 0"),
        QStringLiteral("SELECT * FROM t ORDER BY rowid DESC"),
        // Columns without a declared type take the type of their first value.
        QStringLiteral("SELECT c4 + 1 AS n, c16 || '' AS s, c8 * 2 AS f, c14 AS b, NULL AS z FROM t WHERE rowid > 2"),
        QStringLiteral("SELECT c16 || '' AS s, c0 AS i FROM t WHERE rowid >= 44"),
    };
    for (const QString& q : queries) {
        // Reading a result uses up its statement, so each of the two ways gets its own.
        vrnsrv::Stmt a(db, q), b(db, q);
        ASSERT_TRUE(a.ok() && b.ok()) << q.toStdString();
        vrn::MemTable table;
        QString errA, errB;
        ASSERT_TRUE(vrnsrv::fillTable(a.get(), QStringLiteral("t"), table, &errA)) << errA.toStdString();
        std::string payload;
        ASSERT_TRUE(vrnsrv::writeResult(b.get(), QStringLiteral("t"), &payload, &errB)) << errB.toStdString();
        const QByteArray whole = vrn::fdbs::write(table);
        // The comparison is byte for byte: a change to how one way writes a value has to be made
        // in the other as well.
        EXPECT_EQ(payload, whole.toStdString()) << q.toStdString();
    }
    // The caps stop both the same way.
    for (const vrnsrv::ResultCaps caps : {vrnsrv::ResultCaps{10, qint64(1) << 40}, vrnsrv::ResultCaps{1000, 200}}) {
        vrnsrv::Stmt a(db, queries[0]), b(db, queries[0]);
        vrn::MemTable table;
        QString errA, errB;
        std::string payload;
        EXPECT_FALSE(vrnsrv::fillTable(a.get(), QStringLiteral("t"), table, &errA, caps));
        EXPECT_FALSE(vrnsrv::writeResult(b.get(), QStringLiteral("t"), &payload, &errB, caps));
        EXPECT_FALSE(errA.isEmpty());
        EXPECT_EQ(errA, errB);
    }
    // The statements went out of scope with their loops; sqlite3_close refuses to close a
    // connection that still has any.
    sqlite3_close(db);
}

// Large replies are written into storage an earlier, larger reply left behind.
TEST(ResultWriting, AKeptBufferGivesItsStorageAndNoneOfItsText)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Each name is 7 characters plus 300 hex digits, so 6000 rows give a reply of well over a
    // megabyte. The random part is stored once, which keeps repeated queries comparable.
    ASSERT_TRUE(vrnsrv::execScript(db, QStringLiteral("CREATE TABLE t (id integer, name nvarchar(400));"
                                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                                                      "INSERT INTO t SELECT i, printf('产品%05d', i) || hex(randomblob(150)) FROM n"),
                                   nullptr));
    auto write = [&](const char* sql, std::string payload) {
        vrnsrv::Stmt st(db, QString::fromUtf8(sql));
        QString err;
        EXPECT_TRUE(vrnsrv::writeResult(st.get(), QStringLiteral("t"), &payload, &err)) << err.toStdString();
        return payload;
    };
    const char* part = "SELECT * FROM t WHERE id % 3 = 0";
    const std::string fresh = write(part, {});
    std::string whole = write("SELECT * FROM t", {});
    // Read before the move, after which the string's capacity is no longer known.
    const size_t storage = whole.capacity();
    vrnsrv::keepReplyBuffer(std::move(whole));
    vrnsrv::keepReplyBuffer(std::string(1000, 'x'));  // too small to be worth keeping

    std::string kept = vrnsrv::takeReplyBuffer(storage);
    EXPECT_TRUE(kept.empty());
    EXPECT_GE(kept.capacity(), storage);
    // Half of the old storage is longer than the reply for a third of the rows, so leftover text
    // would show after its end as well as before its start. Assigning less than the capacity keeps
    // the storage.
    kept.assign(storage / 2, '#');  // what a reply in between might leave
    EXPECT_EQ(write(part, std::move(kept)), fresh);
    sqlite3_close(db);
}

TEST(ResultWriting, TheBase64StringIsTheEncodedTextAsTheReplyEscapesIt)
{
    std::mt19937 rng(7);
    // Sizes 0 to 3 cover the padding cases of base64. 57 bytes encode to 76 characters, the usual
    // line length of wrapped base64, so 56 to 58 and 114 test around one and two such lines.
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(56), size_t(57), size_t(58), size_t(114), size_t(1000), size_t(4099)}) {
        QByteArray bytes(qsizetype(n), Qt::Uninitialized);
        for (char& ch : bytes) ch = char(rng());
        std::string got;
        vrnsrv::appendBase64String(got, bytes.constData(), size_t(bytes.size()));
        // The expected text takes the long way, encoding first and then writing a JSON string, so
        // quotes and escapes are compared too.
        const QByteArray want = vrn::writeJsonAscii(vrn::OrderedJson(vrn::base64Encode(bytes).toStdString()));
        EXPECT_EQ(got, want.toStdString()) << n;
    }
}

// A shop's counters all start at once (or all come back after their connections idled out).
TEST(KeptAliveConnections, ABurstOfNewConnectionsIsServedWhole)
{
    QTemporaryDir dir;
    vrnsrv::Options o;
    o.dataDir = dir.path();
    o.port = 0;
    o.fastHash = true;
    vrnsrv::Server server(o);
    ASSERT_TRUE(server.start());
    const int clients = 200;
    std::atomic<int> ready{0}, failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            httplib::Client c("127.0.0.1", server.port());
            c.set_connection_timeout(20);
            c.set_read_timeout(20);
            // Making the client does not connect yet; the connection is opened by the request,
            // after the gate, so all 200 arrive close together.
            ++ready;
            while (!go) std::this_thread::yield();
            auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/", R"({"loginflag":"0","cltpwd":""})", "application/json");
            if (!res || res->status != 200) ++failed;
        });
    }
    // If this times out, the test still goes on to open the gate and join, so no thread is left
    // spinning or destroyed unjoined.
    waitUntil([&] { return ready == clients; });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
}

} // namespace
