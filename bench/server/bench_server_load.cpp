// The stand-in server under load, as a shop's counters use it: 5 and then 50
// clients page through the product list and insert, update and delete products
// for a while, side by side in one run; then a kill -9 in the middle of writes;
// then the cost of one page of a 20,000-product catalogue against the same
// SELECT run alone in SQLite, and pages served to 1 and to 8 clients; then
// password guessing beside the administrator's own login.
//
//   bench_server_load [--seconds S] [--products N] [--vrnsrv PATH] [--only mix|kill|pages|logins]
//                     [--opid N] [--before PATH]
//
// --opid 2 runs the mix as the demo operator 张三 (given the product delete right
// first) instead of the administrator, so that every write passes the rights
// checks an ordinary operator's do. --before PATH runs the mix against that
// server as well, each client count first there and then here, and sets the
// two side by side (the guessing too).
//
// Every figure printed is measured in this run. A request's time is its round
// trip on loopback, to the last byte of the reply; replies are then read as the
// client reads them (its own reply reader).

#include "platform/data/base64.h"
#include "platform/data/replyreader.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <time.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// VRN_BIN_DIR is a string literal set by the build and joined to the name at compile time.
// --vrnsrv replaces the whole path.
std::string vrnsrvPath = VRN_BIN_DIR "/vrnsrv";
// Client::post appends the method name and a closing slash to this.
const char* kPath = "/VRNSrv/10.2/TServerMethods1/";
// The server is started with this as both the administrator's and the operators' password, so
// Client::login can send it whatever benchOpid is.
const char* kPwd = "bench-admin";
// Every request built by Client reads this global when it is made. It is plain, not atomic, so it
// may change only while no client threads run: main sets it from --opid, and mixOperator swaps it
// for a moment before the mix starts.
int benchOpid = 1;  // the operator of the mix
std::string beforePath;  // a server to compare with

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time all threads of a process have run, ms (the scheduler's own count, in ns).
double processCpuMs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    // Each thread has a directory of its own under task. A thread that ends between the listing
    // and the open leaves a stream that cannot be read, and it adds nothing to the sum. Callers
    // take the difference of two calls around the work they measure.
    for (const QString& t : QDir(QString::fromStdString(dir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream f(dir + "/" + t.toStdString() + "/schedstat");
        long long ns = 0;
        if (f >> ns) total += double(ns) / 1e6;
    }
    return total;
}

// Processor time of the calling thread, ms.
double threadCpuMs()
{
    timespec ts{};
    // This counts the caller alone, which suits sqliteAlone: SQLite runs inside the calling
    // thread, so the difference of two calls is the cost of the SELECT without the time spent
    // waiting for a processor.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::string loadavg()
{
    // The first three fields are the load averages over 1, 5 and 15 minutes. main prints them at
    // the start and at the end, to show how busy the machine was around the run.
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The server as a child process; its port is read from its first line, and what it
// says when it stops (how its writes were committed) from its last.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    std::thread reader;
    std::mutex mu;
    std::string lastLine;
    // Starts the server and returns once it has reported its port, or false when its first line
    // holds none. The call blocks until the child ends a line or exits. After a false return the
    // object may still hold a child and a reader thread; the destructor clears up both.
    bool start(const std::string& dataDir, int products, const std::string& path = vrnsrvPath)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // A session of its own, as a server on its own machine: the scheduler shares the
            // processor between it and the clients instead of counting both as one group.
            setsid();
            // The server's messages are read from its standard error, so that is the end tied to
            // the pipe. Its standard output stays that of the bench.
            dup2(fds[1], 2);
            close(fds[0]);
            const std::string n = std::to_string(products);
            // Port 0 lets the system pick a free one, so several servers can run side by side, as
            // they do with --before. The one picked is read from the first line below.
            execl(path.c_str(), path.c_str(), "--port", "0", "--data", dataDir.c_str(), "--admin-password", kPwd,
                  "--operator-password", kPwd, "--demo-products", n.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and the flushing of
            // output buffers copied from the parent, which would otherwise print twice. The parent
            // then sees the pipe close with an empty line and reports that the server did not
            // start.
            _exit(127);
        }
        // The parent must give up its writing end: while it held one, the reader would never see
        // the end of the pipe when the child exits, and the join in kill() would hang.
        close(fds[1]);
        // Read byte by byte so that nothing after the first newline is taken: the rest of the pipe
        // belongs to the reader thread started next.
        std::string line;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
        // Later lines are read as they come, so the child never blocks on the pipe; the last one is kept.
        reader = std::thread([this, fd = fds[0]] {
            std::string cur;
            char ch;
            while (read(fd, &ch, 1) == 1) {
                // A line counts only when its newline arrives, so a last line cut off by a SIGKILL
                // is dropped and lastLine stays a whole one.
                if (ch != '\n') { cur += ch; continue; }
                std::lock_guard l(mu);
                lastLine = cur;
                cur.clear();
            }
            close(fd);
        });
        const auto at = line.find("127.0.0.1:");
        if (at == std::string::npos) {
            std::fprintf(stderr, "server did not start: %s\n", line.c_str());
            return false;
        }
        port = std::atoi(line.c_str() + at + 10);
        return port > 0;
    }
    // Stops the server; its last line.
    std::string kill(int sig)
    {
        // The test makes a second call harmless, which matters because the destructor calls this
        // again after an explicit kill. It also keeps a pid of -1 away from ::kill, where it would
        // mean every process the user may signal.
        if (pid > 0) {
            ::kill(pid, sig);
            // Waiting reaps the child and makes sure it is gone before the caller goes on.
            // killTest relies on this when it opens the database file and starts another server on
            // the same directory.
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        // The child's exit closes the pipe, which ends the reader. Joining it before lastLine is
        // read makes sure the final line has been taken in.
        if (reader.joinable()) reader.join();
        std::lock_guard l(mu);
        return lastLine;
    }
    ~ServerProcess() { kill(SIGTERM); }
};

// A reply as the client reads it; empty when none came (why says what happened).
struct Reply {
    // Set only for an HTTP 200. killTest uses it to tell a dead connection from a reply that
    // carries an error message.
    bool came = false;
    vrn::ReplyReader r;
    bool checked = false;    // only checked, not read: r stays empty
    bool checkedOk = false;  // an envelope whose msg is empty
    // Success is an empty msg in a reply that could be read. A reply that was only checked has
    // nothing in r, so its verdict comes from checkedOk instead.
    bool ok() const { return came && (checked ? checkedOk : r.isValid() && r.text(QStringLiteral("msg")).isEmpty()); }
};

// One client: its own connection, login and session cookie.
struct Client {
    // The connection is opened by the first request and kept for the later ones. Its cost
    // therefore falls into the first post: the login in the mix and the page tests, but the
    // measured login itself in guess().
    httplib::Client http;
    std::string cookie;
    // Not cleared by a post that succeeds, so it is meaningful only right after one that failed.
    std::string lastError;  // why the last post had no reply
    double lastMs = 0;      // the last post's round trip
    explicit Client(int port) : http("127.0.0.1", port)
    {
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);  // as the client's libcurl does: no wait for a delayed ACK
        http.set_read_timeout(60);
        http.set_connection_timeout(5);
    }
    // whole: the reply is read as the client reads it; else only its envelope's msg is checked.
    Reply post(const std::string& method, const ojson& body, bool whole = true)
    {
        httplib::Headers h;
        if (!cookie.empty()) h.emplace("Cookie", cookie);
        // The body is turned into text before the clock starts, and the reply is parsed after it
        // stops, so lastMs leaves out the JSON work on this side.
        const std::string text = body.dump();
        const auto t0 = Clock::now();
        auto res = http.Post(kPath + method + "/", h, text, "application/json;UTF-8;");
        lastMs = ms(Clock::now() - t0);
        Reply out;
        if (!res) {
            lastError = "no reply (" + httplib::to_string(res.error()) + ")";
            return out;
        }
        if (res->status != 200) {
            lastError = "HTTP " + std::to_string(res->status);
            return out;
        }
        // The cookie is kept for all later posts of this client, and a newer one replaces it. Only
        // the first 71 characters of the header are sent back.
        if (res->has_header("Set-Cookie")) cookie = res->get_header_value("Set-Cookie").substr(0, 71);
        out.came = true;
        if (!whole) {
            char msg[256];
            // fromRawData does not copy: raw points into res->body and must not outlive res. Here
            // it is used up by the next call, which keeps the cost of a checked reply low.
            const QByteArray raw = QByteArray::fromRawData(res->body.data(), qsizetype(res->body.size()));
            out.checked = true;
            out.checkedOk = vrn::ReplyReader::stringInto(raw, QStringLiteral("msg"), msg, sizeof msg) == 0;
            if (!out.checkedOk) lastError = "not a reply, or a message: " + res->body.substr(0, 80);
            return out;
        }
        out.r = vrn::ReplyReader::parse(QByteArray::fromStdString(res->body));
        if (!out.r.isValid()) lastError = "not a reply: " + res->body.substr(0, 80);
        else if (!out.ok()) lastError = out.r.text(QStringLiteral("msg")).toStdString();
        return out;
    }
    // Logs in as benchOpid. Callers pass a different guid for each client, so that many clients of
    // the same operator log in side by side. The session cookie is picked up in post().
    bool login(const std::string& guid)
    {
        const Reply r = post("XT_LoginUser", ojson{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", guid}, {"loginstatus", 1},
                                                   {"oldopid", benchOpid}, {"newopid", benchOpid}, {"pwd", kPwd}, {"loginclt", "bench"},
                                                   {"loginmachine", "bench"}});
        return r.came && r.r.integer(QStringLiteral("myresult")) == 0;
    }
    // Asks for one page of the view, ordered by goodsid. The table is named with the alias a, so
    // conditions must write their columns as a.levelcode or a.name. An empty cond means no filter.
    Reply page(int page, const std::string& cond, const std::string& fld = "*", bool whole = true)
    {
        return post("AA_GetPackData", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", benchOpid}, {"flag", 1},
                                            {"tablename", "v_aa_goodslist a"}, {"fldname", fld}, {"sort", "goodsid asc"},
                                            {"curpage", page}, {"condition", cond}}, whole);
    }
    // name and code are placed between single quotes in SQL text and must hold none themselves.
    // The callers build them from letters, digits, spaces and hyphens. The new row's id comes back
    // in the reply as mytbid, which runMix reads.
    Reply insert(const std::string& name, const std::string& code)
    {
        return post("AA_Insert1", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", benchOpid}, {"tbname", "aa_goods"},
                                        {"fldname", "name,tablecode,useflag,goodstypeid,unitid"},
                                        {"fldcontent", "'" + name + "','" + code + "',0,3,1"}, {"condition", "tablecode='" + code + "'"},
                                        {"repeat", "产品编号"}, {"tbid", "goodsid"}, {"billflag", 0}, {"billid", 1}, {"referbillid", 0}});
    }
    // The same goodsid test goes out as checkid and as condition, so exactly the one row is named.
    // remark is put between quotes as it is and must contain none; runMix sends values such as r7.
    Reply update(long long id, const std::string& remark)
    {
        return post("AA_Update1", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", benchOpid}, {"tbname", "aa_goods"},
                                        {"fldcontent", "remark='" + remark + "'"}, {"checkid", "goodsid=" + std::to_string(id)},
                                        {"checkfld", ""}, {"condition", "goodsid=" + std::to_string(id)}});
    }
    Reply remove(long long id)
    {
        return post("AA_Delete1", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", benchOpid}, {"tbname", "aa_goods"},
                                        {"condition", "goodsid=" + std::to_string(id)}});
    }
};

// Round trips and failures of one kind of operation. Each client fills its own set without
// locking, and runMix merges them after the threads have ended.
struct Samples {
    std::vector<double> ms;
    int errors = 0;
    std::vector<std::string> why;  // the first few failures, as told
    void fail(const Reply& r, const std::string& noReply)
    {
        ++errors;
        // The server's own message is preferred. When no readable reply came, including one that
        // was only checked, the client's lastError is passed in and used.
        if (why.size() < 3) why.push_back(r.came && r.r.isValid() ? r.r.text(QStringLiteral("msg")).toStdString() : noReply);
    }
    void add(double v) { ms.push_back(v); }
    // Sorts the samples in place, so their order of arrival is lost. The index is p percent of the
    // count, cut to a whole number and held to the last element: of 200 samples, p50 is element
    // 100 and p99 element 198. With no samples the answer is 0.
    double pct(double p)
    {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, size_t(p / 100.0 * double(ms.size())))];
    }
};

// What a client was told was stored.
struct Acks {
    std::map<long long, std::string> alive;  // id -> remark last acknowledged
    std::set<long long> deleted;
};

// Fixes the order of the printed rows, since the map of results would give them alphabetically.
// The names must match those runMix files its samples under.
const char* kOps[] = {"page", "insert", "update", "delete"};

struct MixResult {
    std::map<std::string, Samples> ops;
    double seconds = 0;
    double serverCpuMs = 0;  // the server's processor time over the run
    long long lost = 0, checked = 0;
};

// clients run the mix for the time given; then every acknowledged change is looked up.
MixResult runMix(int port, pid_t server, int clients, double seconds, const std::string& tag)
{
    // One element for each client, sized before the threads start. Each thread touches only its
    // own, so no lock is needed, and the main thread reads them only after the joins.
    std::vector<std::map<std::string, Samples>> per(static_cast<size_t>(clients));
    std::vector<Acks> acks(static_cast<size_t>(clients));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // A plain variable shared with the threads. It is written before go is set and read only after
    // go is seen, and that order is what makes the access sound.
    Clock::time_point until;
    std::vector<std::thread> threads;
    for (int n = 0; n < clients; ++n) {
        threads.emplace_back([&, n] {
            Client c(port);
            const bool in = c.login("{BENCH-" + tag + "-" + std::to_string(n) + "}");
            // Counted whether or not the login worked, since the main thread waits for all
            // clients. One that failed to log in leaves after the start and adds no samples.
            ++ready;
            while (!go) std::this_thread::yield();
            if (!in) return;
            // The seed depends only on the client's number and the count of clients, so two
            // servers compared under --before are given the same stream of draws. How far each
            // gets into it depends on its speed.
            std::mt19937 rng(unsigned(n * 7919 + clients));
            // The ids this client inserted and has not deleted. Updates and deletes pick only from
            // here, so no two clients write the same row, and the last acknowledged remark is the
            // one that must be stored.
            std::vector<long long> mine;
            int serial = 0;
            auto& s = per[size_t(n)];
            Acks& a = acks[size_t(n)];
            while (Clock::now() < until) {
                const int roll = int(rng() % 100);
                Reply r;
                const char* op;
                if (roll < 60) {
                    op = "page";
                    // One page request in three asks for category 01 or 02, the others for no
                    // condition at all.
                    const std::string cond = rng() % 3 == 0 ? "a.levelcode like '0" + std::to_string(1 + rng() % 2) + "%'" : "";
                    // Pages 1 to 400 of 50 rows each cover exactly the 20,000 products used by
                    // default.
                    r = c.page(int(1 + rng() % 400), cond);
                } else if (roll < 75 || mine.empty()) {
                    op = "insert";
                    const std::string code = "L" + tag + "-" + std::to_string(n) + "-" + std::to_string(++serial);
                    r = c.insert("LOAD " + code, code);
                    if (r.ok()) {
                        const long long id = r.r.integer(QStringLiteral("mytbid")).value_or(0);
                        mine.push_back(id);
                        a.alive[id] = "";
                    }
                } else if (roll < 90) {
                    op = "update";
                    const long long id = mine[rng() % mine.size()];
                    // serial grows with each insert and update of the client, so no remark
                    // repeats, and a row still holding an older value is told from one with the
                    // latest.
                    const std::string remark = "r" + std::to_string(++serial);
                    r = c.update(id, remark);
                    if (r.ok()) a.alive[id] = remark;
                } else {
                    op = "delete";
                    const size_t i = rng() % mine.size();
                    const long long id = mine[i];
                    r = c.remove(id);
                    if (r.ok()) {
                        a.alive.erase(id);
                        a.deleted.insert(id);
                        mine.erase(mine.begin() + long(i));
                    }
                }
                // Failed requests are timed and counted like the others; the errors column says
                // how many of the count they were.
                Samples& sm = s[op];
                sm.add(c.lastMs);
                if (!r.ok()) sm.fail(r, c.lastError);
            }
        });
    }
    while (ready < clients) std::this_thread::yield();
    until = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    const auto start = Clock::now();
    // Taken after all logins, so the password hashing is not charged to the requests. The second
    // reading comes before the lookup of the stored rows, for the same reason.
    const double cpu0 = processCpuMs(server);
    go = true;
    for (auto& t : threads) t.join();
    MixResult res;
    // The time really taken, a little more than asked for, because each client finishes the
    // request it has begun when the time is up. The rates are worked out from this.
    res.seconds = ms(Clock::now() - start) / 1000;
    res.serverCpuMs = processCpuMs(server) - cpu0;
    for (auto& p : per)
        for (auto& [op, sm] : p) {
            Samples& all = res.ops[op];
            all.ms.insert(all.ms.end(), sm.ms.begin(), sm.ms.end());
            all.errors += sm.errors;
            all.why.insert(all.why.end(), sm.why.begin(), sm.why.end());
        }

    // Everything acknowledged is there, with the last acknowledged remark; deleted rows are gone.
    Client check(port);
    check.login("{BENCH-CHECK-" + tag + "}");
    // The hyphen after the tag keeps the runs apart: the pattern L5-% does not match the codes of
    // the 50-client run, which begin with L50-. The reply is taken to hold all rows of the run.
    const auto rows = check.post("AA_GetPackData", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", benchOpid}, {"flag", 0},
                                                         {"tablename", "aa_goods"}, {"fldname", "goodsid,remark"}, {"sort", ""},
                                                         {"curpage", 1}, {"condition", "tablecode like 'L" + tag + "-%'"}});
    std::map<long long, std::string> stored;
    // If the lookup fails or cannot be decoded, stored stays empty, and every row that should be
    // alive is counted as lost.
    const QByteArray content = rows.ok() ? vrn::base64Decode(rows.r.bytes(QStringLiteral("datacontent"))) : QByteArray();
    if (!content.isEmpty()) {
        const json doc = json::parse(content.toStdString());
        for (const auto& r : doc["FDBS"]["Manager"]["TableList"][0]["RowList"])
            stored[r["Original"]["goodsid"]] = r["Original"].value("remark", std::string());
    }
    for (const Acks& a : acks) {
        for (const auto& [id, remark] : a.alive) {
            ++res.checked;
            const auto it = stored.find(id);
            if (it == stored.end() || it->second != remark) ++res.lost;
        }
        for (long long id : a.deleted) {
            ++res.checked;
            if (stored.count(id)) ++res.lost;
        }
    }
    return res;
}

void printMix(int clients, MixResult& r)
{
    size_t total = 0;
    for (auto& [op, s] : r.ops) total += s.ms.size();
    for (const char* op : kOps) {
        // Indexing creates an empty entry for an operation that never ran, which then prints as
        // zeros.
        Samples& s = r.ops[op];
        std::printf("%7d  %-7s %8zu %9.1f %8.1f %8.1f %8.1f %7d\n", clients, op, s.ms.size(), double(s.ms.size()) / r.seconds,
                    s.pct(50), s.pct(90), s.pct(99), s.errors);
        for (size_t i = 0; i < std::min<size_t>(s.why.size(), 3); ++i) std::printf("           %s failed: %s\n", op, s.why[i].c_str());
    }
    std::printf("%7d  %-7s %8zu %9.1f   acknowledged changes checked %lld, lost %lld; server cpu %.2f ms a request\n", clients,
                "all", total, double(total) / r.seconds, r.checked, r.lost, total ? r.serverCpuMs / double(total) : 0.0);
}

// Writers, a kill -9 halfway, a restart: what was acknowledged must be there, the file intact.
void killTest(const std::string& dataDir, int products, double seconds)
{
    ServerProcess srv;
    if (!srv.start(dataDir, products)) return;
    const int writers = 20;
    // Codes the server confirmed, one list for each writer so that no lock is needed. They are
    // counted after the joins.
    std::vector<std::vector<std::string>> acked(writers);
    std::atomic<bool> stop{false}, go{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < writers; ++n) {
        threads.emplace_back([&, n] {
            Client c(srv.port);
            const bool in = c.login("{BENCH-KILL-" + std::to_string(n) + "}");
            ++ready;
            while (!go) std::this_thread::yield();
            if (!in) return;
            for (int k = 0; !stop; ++k) {
                const std::string code = "K-" + std::to_string(n) + "-" + std::to_string(k);
                const Reply r = c.insert("KILL " + code, code);
                if (!r.came) break;  // the server is gone
                if (r.ok()) acked[size_t(n)].push_back(code);
            }
        });
    }
    // The logins first (password hashes): the writers then write for the time given.
    while (ready < writers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    go = true;
    // Half of seconds, in milliseconds: 15 s asked for means the kill comes after 7.5 s, the
    // figure printed at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(long(seconds * 500)));
    // The kill must come before stop is set: the writers are then still sending, and the server
    // dies with inserts under way. Each writer leaves its loop when its next request gets no
    // reply.
    srv.kill(SIGKILL);
    stop = true;
    for (auto& t : threads) t.join();
    size_t sent = 0;
    for (const auto& a : acked) sent += a.size();

    sqlite3* db = nullptr;
    const std::string file = dataDir + "/account_1.db";
    // The file is opened before the server is started again, so it is seen as the kill left it.
    // Write access lets SQLite itself finish the recovery from a journal left behind.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::set<std::string> stored;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT tablecode FROM aa_goods WHERE tablecode LIKE 'K-%'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) stored.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    std::string integrity;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Only acknowledged codes are looked for. An insert that was stored but whose reply never
    // arrived is no loss, which is why more rows can be stored than were acknowledged.
    size_t lost = 0;
    for (const auto& a : acked)
        for (const auto& code : a)
            if (!stored.count(code)) ++lost;
    ServerProcess again;
    const bool restarted = again.start(dataDir, products);
    bool serves = false;
    if (restarted) {
        Client c(again.port);
        // A login and a first page show that the server works on the recovered file, not merely
        // that it started.
        serves = c.login("{BENCH-AFTER}") && c.page(1, "").ok();
    }
    std::printf("kill -9 after %.1f s of %d writers: %zu inserts acknowledged, %zu stored in all, %zu acknowledged lost; "
                "integrity_check: %s; restarted and serving: %s\n",
                seconds / 2, writers, sent, stored.size(), lost, integrity.c_str(), serves ? "yes" : "no");
}

// Reads every column of every row, as the server does when it fills a result set.
double sqliteAlone(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    const auto t0 = Clock::now();
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) (void)sqlite3_column_text(st, i);
    sqlite3_finalize(st);
    return ms(Clock::now() - t0);
}

// Takes a copy, so the caller's samples keep their order. With an even count it gives the upper of
// the two middle values: the 16th smallest of 30.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void pagingFigures(const std::string& dataDir, int products, double seconds)
{
    ServerProcess srv;
    if (!srv.start(dataDir, products)) return;
    sqlite3* db = nullptr;
    sqlite3_open_v2((dataDir + "/account_1.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    Client c(srv.port);
    c.login("{BENCH-PAGES}");
    std::printf("\n%d products, 50-row pages of v_aa_goodslist (median of 30 each, ms)\n", products);
    std::printf("(server: a page of a query asked before, its count kept; first: a query never asked, counted;\n"
                " time: round trip or the SELECT's own run; cpu: processor time of the server for the request, of\n"
                " this thread for the SELECT, which a busy machine does not stretch)\n");
    std::printf("%-22s %6s %12s %14s %14s %10s %11s %14s | %8s %8s %8s %9s %9s\n", "condition", "page", "sqlite alone",
                "server (next)", "server (first)", "ratio next", "ratio first", "old count alone", "cpu sql", "cpu next",
                "cpu first", "cpu ratio", "cpu ratio");
    std::printf("%-22s %6s %12s %14s %14s %10s %11s %14s | %8s %8s %8s %9s %9s\n", "", "", "ms", "ms", "ms", "", "", "ms", "ms",
                "ms", "ms", "next", "first");
    const struct { const char* name; std::string cond; } conds[] = {{"none", ""}, {"category 01%", "a.levelcode like '01%'"},
                                                                      {"name like %T恤%", "a.name like '%T恤%'"}};
    for (const auto& cd : conds) {
        for (int page : {1, 100, 300}) {
            const std::string where = cd.cond.empty() ? "" : " WHERE (" + cd.cond + ")";
            // The same rows the server is asked for: page 1 starts at offset 0 and page 300 at
            // 14950.
            const std::string sql = "SELECT * FROM v_aa_goodslist a" + where + " ORDER BY goodsid asc LIMIT 50 OFFSET "
                                  + std::to_string((page - 1) * 50);
            std::vector<double> alone, next, first, oldCount, cpuAlone, cpuNext, cpuFirst;
            int failed = 0;
            // The measurements take turns within each round, so a change in the load of the
            // machine falls on all of them alike. The very first request for a condition may find
            // no kept count, but one sample in 30 hardly moves the median.
            for (int i = 0; i < 30; ++i) {
                double cpu = threadCpuMs();
                alone.push_back(sqliteAlone(db, sql));
                cpuAlone.push_back(threadCpuMs() - cpu);
                oldCount.push_back(sqliteAlone(db, "SELECT count(*) FROM (SELECT * FROM v_aa_goodslist a" + where
                                                       + " ORDER BY goodsid asc)"));
                cpu = processCpuMs(srv.pid);
                if (!c.page(page, cd.cond).ok()) ++failed;
                cpuNext.push_back(processCpuMs(srv.pid) - cpu);
                next.push_back(c.lastMs);
                // A condition never asked before (a tautology of its own): its count is not kept yet.
                const int n = i + 1 + page * 100;
                const std::string fresh = (cd.cond.empty() ? "" : "(" + cd.cond + ") and ") + std::to_string(n) + " = " + std::to_string(n);
                cpu = processCpuMs(srv.pid);
                if (!c.page(page, fresh).ok()) ++failed;
                cpuFirst.push_back(processCpuMs(srv.pid) - cpu);
                first.push_back(c.lastMs);
            }
            std::printf("%-22s %6d %12.2f %14.2f %14.2f %10.2f %11.2f %14.2f | %8.2f %8.2f %8.2f %9.2f %9.2f%s\n", cd.name, page,
                        median(alone), median(next), median(first), median(next) / median(alone), median(first) / median(alone),
                        median(oldCount), median(cpuAlone), median(cpuNext), median(cpuFirst), median(cpuNext) / median(cpuAlone),
                        median(cpuFirst) / median(cpuAlone),
                        failed ? ("  (" + std::to_string(failed) + " failed: " + c.lastError + ")").c_str() : "");
        }
    }
    sqlite3_close(db);

    // Pages served in parallel.
    std::printf("\npages served (random pages, no condition, %.0f s each; clients that read each reply whole as the\n"
                " client does, and clients that only check its status and message: all of them share this machine)\n",
                seconds);
    for (const bool whole : {true, false}) {
        double one = 0;
        // The single client must run first: its rate is kept in one, and the line for 8 clients is
        // divided by it.
        for (int clients : {1, 8}) {
            std::atomic<long> pages{0};
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            Clock::time_point until;
            for (int n = 0; n < clients; ++n) {
                threads.emplace_back([&, n] {
                    Client cl(srv.port);
                    cl.login("{BENCH-PAR-" + std::to_string(clients) + "-" + std::to_string(n) + "}");
                    std::mt19937 rng(unsigned(n + 1));
                    ++ready;
                    while (!go) std::this_thread::yield();
                    while (Clock::now() < until)
                        if (cl.page(int(1 + rng() % 400), "", "*", whole).ok()) ++pages;
                });
            }
            // Logins (password hashes) first: the time counts pages only.
            while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            until = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
            const double cpu0 = processCpuMs(srv.pid);
            go = true;
            for (auto& t : threads) t.join();
            const double rate = double(pages) / seconds;
            // With no page served the division is skipped and 0 is printed.
            const double cpuPerPage = pages ? (processCpuMs(srv.pid) - cpu0) / double(pages) : 0;
            if (clients == 1) one = rate;
            std::printf("%3d client%s %9.1f pages/s, server cpu %.2f ms a page, replies %s%s\n", clients, clients == 1 ? " " : "s", rate,
                        cpuPerPage, whole ? "read whole" : "checked",
                        clients == 1 ? "" : ("  (" + std::to_string(rate / one).substr(0, 4) + " x one client)").c_str());
        }
    }
}

// An operator other than the administrator gets the product delete right the mix uses.
bool mixOperator(int port)
{
    if (benchOpid == 1) return true;
    const int opid = benchOpid;
    // Client::login takes the operator from benchOpid, so it is set to the administrator for the
    // grant and put back right after. No other client may be running meanwhile.
    benchOpid = 1;
    Client admin(port);
    const bool in = admin.login("{BENCH-GRANT}");
    const Reply r = admin.post("AA_Insert1", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}, {"tbname", "xt_authoritydetail"},
                                                   {"fldname", "staffid,tablecode"}, {"fldcontent", std::to_string(opid) + ",'0100905'"},
                                                   {"condition", ""}, {"repeat", ""}, {"tbid", ""}, {"billflag", 0}, {"billid", 0},
                                                   {"referbillid", 0}});
    benchOpid = opid;
    // A failed login or a refused grant ends the whole bench in main, since the deletes of the mix
    // depend on this right.
    if (!in || !r.ok()) std::fprintf(stderr, "could not grant the delete right: %s\n", admin.lastError.c_str());
    return in && r.ok();
}

// 200 wrong administrator passwords, 16 at a time, from one client (one login GUID)
// or from a client that names a new GUID for each; once they are under way the
// administrator logs in from another connection. A new server each time, with
// real password hashes.
struct Guessing {
    double seconds = 0;   // until the 200 were answered
    double adminMs = 0;   // the administrator's login
    bool adminIn = false;
    int checked = 0;      // answered "wrong password"
    int refused = 0;      // answered otherwise (slowed down)
};

Guessing guess(const std::string& path, bool newGuidEach)
{
    Guessing g;
    // Declared before the server, so it is destroyed after it: the process has stopped by the time
    // its data directory is removed. main declares its directories and servers in the same order.
    QTemporaryDir dir;
    ServerProcess srv;
    if (!srv.start(dir.path().toStdString(), 0, path)) return g;
    auto loginBody = [](int opid, const std::string& guid, const std::string& pwd) {
        return ojson{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", guid}, {"loginstatus", 1}, {"oldopid", opid},
                     {"newopid", opid}, {"pwd", pwd}, {"loginclt", "bench"}, {"loginmachine", "bench"}};
    };
    std::atomic<int> next{0}, checked{0}, refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            Client c(srv.port);
            while (!go) std::this_thread::yield();
            // The shared counter hands out each number from 0 to 199 once, whichever thread is
            // faster. Every thread draws one number too many to find the end, so next finishes at
            // 216.
            for (int n; (n = next++) < 200;) {
                const std::string guid = newGuidEach ? "{GUESS-" + std::to_string(n) + "}" : "{GUESS}";
                const Reply r = c.post("XT_LoginUser", loginBody(1, guid, "guess-" + std::to_string(n)));
                // Only the exact wrong-password message shows that the password was really looked
                // at. Everything else, including no reply at all, goes to refused, so the two
                // always add up to 200.
                if (r.came && r.r.text(QStringLiteral("msg")) == QStringLiteral("密码错误，请重新输入！")) ++checked;
                else ++refused;
            }
        });
    const auto t0 = Clock::now();
    go = true;
    while (next < 32) std::this_thread::yield();
    Client admin(srv.port);
    const Reply a = admin.post("XT_LoginUser", loginBody(1, "{BENCH-ADMIN}", kPwd));
    g.adminMs = admin.lastMs;
    g.adminIn = a.came && a.r.integer(QStringLiteral("myresult")) == 0;
    for (auto& t : threads) t.join();
    g.seconds = ms(Clock::now() - t0) / 1000;
    g.checked = checked;
    g.refused = refused;
    return g;
}

void guessingFigures()
{
    std::printf("\npassword guessing: 200 wrong administrator passwords, 16 at a time (real hashes); the administrator\n"
                " logs in from another connection once they are under way\n");
    std::printf("%-7s %-16s %10s %8s %8s %14s %9s\n", "server", "guesses from", "200 took s", "checked", "slowed", "admin login ms",
                "admin in");
    for (const bool newGuidEach : {false, true}) {
        std::vector<std::pair<const char*, std::string>> servers;
        if (!beforePath.empty()) servers.emplace_back("before", beforePath);
        servers.emplace_back(beforePath.empty() ? "this" : "after", vrnsrvPath);
        for (const auto& [name, path] : servers) {
            const Guessing g = guess(path, newGuidEach);
            std::printf("%-7s %-16s %10.2f %8d %8d %14.1f %9s\n", name, newGuidEach ? "a GUID each" : "one client",
                        g.seconds, g.checked, g.refused, g.adminMs, g.adminIn ? "yes" : "no");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    int products = 20000;
    std::string only;
    // Options are read in pairs of name and value. An unknown name is passed over together with
    // its value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];  // mix, kill, pages or logins
        else if (!std::strcmp(argv[i], "--products")) products = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--vrnsrv")) vrnsrvPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--opid")) benchOpid = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--before")) beforePath = argv[i + 1];
    }
    // A write to a connection whose server has just been killed would otherwise raise SIGPIPE and
    // end the bench. Ignored, it comes back as an error, and post() reports that no reply came.
    signal(SIGPIPE, SIG_IGN);
    std::printf("bench_server_load: %.0f s a run, %d products, %u cores, load %s\n", seconds, products,
                std::thread::hardware_concurrency(), loadavg().c_str());
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString();
    if ((only.empty() || only == "mix") && !beforePath.empty()) {
        QTemporaryDir beforeDir;
        ServerProcess before, after;
        // Each server has a data directory of its own, so neither sees the other's rows. Both stay
        // up throughout, but only one is under load at a time.
        if (!before.start(beforeDir.path().toStdString(), products, beforePath) || !after.start(data, products)) return 1;
        if (!mixOperator(before.port) || !mixOperator(after.port)) return 1;
        std::printf("\nmix as operator %d: 60%% 50-row pages of v_aa_goodslist (a third with a category), 15%% inserts, "
                    "15%% updates, 10%% deletes; before: %s\n", benchOpid, beforePath.c_str());
        std::printf("%7s  %-7s %12s %12s %7s %10s %10s %8s %8s\n", "clients", "op", "before req/s", "after req/s", "after/",
                    "before p50", "after p50", "errors b", "errors a");
        for (int clients : {5, 50}) {
            // The tag goes into the login GUIDs and product codes, which keeps the runs for 5 and
            // 50 clients on one server apart.
            MixResult b = runMix(before.port, before.pid, clients, seconds, "B" + std::to_string(clients));
            MixResult a = runMix(after.port, after.pid, clients, seconds, "A" + std::to_string(clients));
            for (const char* op : kOps) {
                Samples &sb = b.ops[op], &sa = a.ops[op];
                const double rb = double(sb.ms.size()) / b.seconds, ra = double(sa.ms.size()) / a.seconds;
                std::printf("%7d  %-7s %12.1f %12.1f %7.3f %10.2f %10.2f %8d %8d\n", clients, op, rb, ra, rb > 0 ? ra / rb : 0.0,
                            sb.pct(50), sa.pct(50), sb.errors, sa.errors);
                for (size_t i = 0; i < std::min<size_t>(sa.why.size(), 3); ++i)
                    std::printf("           %s failed after: %s\n", op, sa.why[i].c_str());
            }
            size_t nb = 0, na = 0;
            for (auto& [op, sm] : b.ops) nb += sm.ms.size();
            for (auto& [op, sm] : a.ops) na += sm.ms.size();
            std::printf("%7d  server cpu a request before %.3f ms, after %.3f ms; lost before %lld of %lld, after %lld of %lld\n",
                        clients, nb ? b.serverCpuMs / double(nb) : 0.0, na ? a.serverCpuMs / double(na) : 0.0, b.lost, b.checked,
                        a.lost, a.checked);
        }
        before.kill(SIGTERM);
        after.kill(SIGTERM);
    } else if (only.empty() || only == "mix") {
        ServerProcess srv;
        if (!srv.start(data, products)) return 1;
        if (!mixOperator(srv.port)) return 1;
        std::printf("\nmix: 60%% 50-row pages of v_aa_goodslist (a third with a category), 15%% inserts, 15%% updates, "
                    "10%% deletes (latency ms)\n");
        std::printf("%7s  %-7s %8s %9s %8s %8s %8s %7s\n", "clients", "op", "count", "req/s", "p50", "p90", "p99", "errors");
        for (int clients : {5, 50}) {
            MixResult r = runMix(srv.port, srv.pid, clients, seconds, std::to_string(clients));
            printMix(clients, r);
        }
        // kill returns the server's last line, which is printed here. It also frees the data
        // directory for killTest, which starts its own server on it.
        std::printf("server, both runs: %s\n", srv.kill(SIGTERM).c_str());
    }
    std::printf("\n");
    // The later tests use the same data directory, so in a full run they meet the rows left by the
    // mix. With --seconds 60 this one gets 15 s and the page test 10 s; short runs are raised to 4
    // and 5 s.
    if (only.empty() || only == "kill") killTest(data, products, std::max(4.0, seconds / 4));
    if (only.empty() || only == "pages") pagingFigures(data, products, std::max(5.0, seconds / 6));
    if (only.empty() || only == "logins") guessingFigures();
    std::printf("\nload at the end %s\n", loadavg().c_str());
    return 0;
}
