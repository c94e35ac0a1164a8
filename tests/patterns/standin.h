/*
 * Answers the application's HTTP calls in tests from an in-memory SQLite database. A POST to the
 * service path is parsed and recorded, then answered by a canned reply, a built-in handler or the
 * `other` hook, in that order of preference. The handlers paste SQL fragments from the request
 * body into statements, and rows go back as a base64-encoded packet built through a MemTable. One
 * mutex covers the database, the recorded requests and the canned replies, so a request and a
 * test's helper call never interleave. Building the object also points the global session at it.
 */
#pragma once
// A small stand-in of the application server for the window tests: SQLite tables
// behind AA_GetPackData, AA_Insert1, AA_Update1, AA_Delete1, XT_ColCfg and
// XT_ColCopy, on a free loopback port. It trusts its client (tests only) and
// records every request body.

#include "../net/loopbackserver.h"
#include "core/session.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vrntest {

// The mutex is not recursive. The request handler holds it for the whole reply, so code reached
// from there, the `other` hook included, may use exec but not run, scalar, seen, forget,
// refuseDelete, answer or unanswer, which would lock it a second time.
class StandIn {
public:
    // One recorded request. The body is a discarded JSON value when the text received was not
    // valid JSON.
    struct Seen {
        std::string method;
        nlohmann::ordered_json body;
    };

    StandIn()
    {
        // An in-memory database lives as long as this connection, so each StandIn starts with
        // empty tables of its own.
        sqlite3_open(":memory:", &db_);
        // The declared types matter beyond storage: query() derives the client's field types from
        // these exact uppercase words.
        exec("create table aa_stafflvcfg(stafflvcfgid INTEGER primary key autoincrement, staffid INTEGER, gridname TEXT,"
             " s_truecolname TEXT, s_bycolname TEXT, d_colcaption TEXT, m_colcaption TEXT, m_colwidth INTEGER,"
             " m_colno INTEGER, m_showflag BOOLEAN, m_colfixleft BOOLEAN, m_colfixright BOOLEAN,"
             " d_colproperties INTEGER, d_decimalplaces INTEGER, d_readonly BOOLEAN, d_coldisplayformat TEXT)");
        // The lookup tables share one shape, with the id column named after the table: "unit"
        // gives aa_unit with the key unitid.
        for (const char* t : {"texture", "parea", "unit", "brand", "color", "grade", "size", "ingredient", "standard",
                              "store", "printway"})
            exec(std::string("create table aa_") + t + "(" + t
                 + "id INTEGER primary key autoincrement, name TEXT, namecode TEXT, defaultflag BOOLEAN default 0,"
                   " useflag BOOLEAN default 0)");
        // The capture group takes the method name from the URL; it selects the handler and is the
        // key for seen(method) and answer().
        srv_.http.Post(R"(/VRNSrv/10.2/TServerMethods1/(\w+)/)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard l(m_);
            const std::string method = req.matches[1];
            // With exceptions off, malformed JSON gives a discarded value instead of throwing, so
            // the request is still recorded.
            auto body = nlohmann::ordered_json::parse(req.body, nullptr, false);
            seen_.push_back({method, body});
            nlohmann::ordered_json r = nlohmann::ordered_json::object();
            // Looked up before the built-in handlers, so a canned reply also replaces a method
            // implemented here, and that method's SQL does not run.
            if (auto it = canned_.find(method); it != canned_.end())
                r = it->second;
            else if (method == "AA_GetPackData")
                pack(body, r);
            else if (method == "AA_Insert1")
                insert(body, r);
            else if (method == "AA_Update1")
                update(body, r);
            else if (method == "AA_Delete1")
                remove(body, r);
            else if (method == "XT_ColCfg")
                colCfg(body, r);
            else if (method == "XT_ColCopy")
                colCopy(body, r);
            else if (other)
                other(method, body, r);
            // The reply object travels as the only element of a "result" array. A method nobody
            // handles gets an empty object there.
            nlohmann::ordered_json out;
            out["result"] = nlohmann::ordered_json::array({r});
            res.set_content(out.dump(-1, ' ', true), "application/json");
        });
        srv_.start();
        // Set after start(), because the URL needs the port the server was given.
        MySession.BaseUrl = srv_.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    }
    ~StandIn()
    {
        // Stopped before the database closes, as a handler still running would use db_.
        srv_.stop();
        sqlite3_close(db_);
    }

    // Takes no lock, so it suits the constructor and code already holding m_; tests call run()
    // instead. On failure the text goes to lastError, which a later success does not clear.
    bool exec(const std::string& sql)
    {
        char* err = nullptr;
        const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
        if (err) {
            lastError = err;
            // SQLite allocated the message, so it must be released with SQLite's own function.
            sqlite3_free(err);
        }
        return ok;
    }
    // Thread-safe helpers for the tests.
    bool run(const std::string& sql)
    {
        std::lock_guard l(m_);
        return exec(sql);
    }
    // First column of the first row as an integer. A failing statement or an empty result gives
    // -1, while an SQL NULL reads as 0.
    long long scalar(const std::string& sql)
    {
        std::lock_guard l(m_);
        sqlite3_stmt* st = nullptr;
        long long v = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    std::vector<Seen> seen()
    {
        std::lock_guard l(m_);
        return seen_;
    }
    std::vector<Seen> seen(const std::string& method)
    {
        std::lock_guard l(m_);
        std::vector<Seen> out;
        for (const auto& s : seen_)
            if (s.method == method)
                out.push_back(s);
        return out;
    }
    // Clears only the recorded requests; table contents, refusals and canned replies stay.
    void forget()
    {
        std::lock_guard l(m_);
        seen_.clear();
    }
    // Deletes of these conditions are refused with this text.
    void refuseDelete(const std::string& condition, const std::string& msg)
    {
        std::lock_guard l(m_);
        refused_[condition] = msg;
    }
    // The method answers this reply from now on, whatever it is asked.
    void answer(const std::string& method, nlohmann::ordered_json reply)
    {
        std::lock_guard l(m_);
        canned_[method] = std::move(reply);
    }
    void unanswer(const std::string& method)
    {
        std::lock_guard l(m_);
        canned_.erase(method);
    }
    int pageSize = 2;
    std::string lastError;
    // Methods the stand-in does not know: fill the reply r (called under the lock;
    // use exec/query-free helpers only).
    std::function<void(const std::string& method, const nlohmann::ordered_json& body, nlohmann::ordered_json& r)> other;

private:
    static std::string str(const nlohmann::ordered_json& b, const char* k)
    {
        return b.contains(k) && b[k].is_string() ? b[k].get<std::string>() : std::string();
    }

    // Runs a select into t; the caller holds m_. If the statement does not compile, t is left
    // untouched and lastError is set.
    bool query(const std::string& sql, vrn::MemTable& t)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            lastError = sqlite3_errmsg(db_);
            return false;
        }
        t.clear();
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            vrn::Column c;
            c.name = QString::fromUtf8(sqlite3_column_name(st, i));
            const char* d = sqlite3_column_decltype(st, i);
            // An expression such as count(*) has no declared type, so it is treated as TEXT and
            // arrives as a string.
            const std::string decl = d ? d : "TEXT";
            c.type = decl == "INTEGER" ? vrn::FieldType::Int32
                : decl == "BOOLEAN"    ? vrn::FieldType::Boolean
                : decl == "REAL"       ? vrn::FieldType::Double
                                       : vrn::FieldType::WideString;
            t.addColumn(c);
        }
        t.open();
        while (sqlite3_step(st) == SQLITE_ROW) {
            QVector<QVariant> row(n);
            for (int i = 0; i < n; ++i) {
                // A NULL leaves the default invalid QVariant in place, which keeps it distinct
                // from 0, false or an empty string.
                if (sqlite3_column_type(st, i) == SQLITE_NULL)
                    continue;
                switch (t.column(i).type) {
                case vrn::FieldType::Int32: row[i] = qlonglong(sqlite3_column_int64(st, i)); break;
                case vrn::FieldType::Boolean: row[i] = sqlite3_column_int(st, i) != 0; break;
                case vrn::FieldType::Double: row[i] = sqlite3_column_double(st, i); break;
                default: row[i] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                }
            }
            t.appendStoredRow(vrn::RowState::Unchanged, row, row);
        }
        sqlite3_finalize(st);
        return true;
    }

    static std::string where(const std::string& c) { return c.empty() ? std::string() : " where " + c; }

    void pack(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        const std::string from = str(b, "tablename"), fields = str(b, "fldname"), sort = str(b, "sort"),
                          cond = str(b, "condition");
        const int flag = b.value("flag", 0), page = b.value("curpage", 1);
        // Counts all rows matching the condition, not just the page, since the page total is
        // derived from it.
        const long long count = scalarNoLock("select count(*) from " + from + where(cond));
        std::string sql = "select " + fields + " from " + from + where(cond) + (sort.empty() ? "" : " order by " + sort);
        // Pages count from 1, and lower numbers are raised to 1. With pageSize 2, page 3 gives
        // limit 2 offset 4.
        if (flag == 1)
            sql += " limit " + std::to_string(pageSize) + " offset " + std::to_string((std::max(page, 1) - 1) * pageSize);
        vrn::MemTable t;
        if (!query(sql, t)) {
            r["msg"] = "查询失败：" + lastError;
            return;
        }
        r["datacontent"] = vrn::base64Encode(vrn::fdbs::write(t)).toStdString();
        // Rounds up when paging: 5 rows at pageSize 2 give (5 + 1) / 2 = 3 pages. Unpaged, the
        // result is one page, or 0 without rows.
        r["datapage"] = flag == 1 ? int((count + pageSize - 1) / pageSize) : (count > 0 ? 1 : 0);
        r["datacount"] = count;
    }
    // The counterpart of scalar() for handlers, which already hold m_. It returns 0, not -1, when
    // there is no value.
    long long scalarNoLock(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        long long v = 0;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    void insert(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        const std::string tb = str(b, "tbname"), cond = str(b, "condition");
        // The condition describes a duplicate: if a row matches, nothing is inserted. An empty
        // condition skips the check.
        if (!cond.empty() && scalarNoLock("select count(*) from " + tb + " where " + cond) > 0) {
            r["msg"] = str(b, "repeat") + "已存在，请重新输入！";
            return;
        }
        std::string values = str(b, "fldcontent");
        if (b.value("billflag", 0) == 1) {
            // The code column is listed last without a value: number it.
            const std::string code = "'N" + std::to_string(b.value("billid", 0)) + "-" + std::to_string(++numbered_) + "'";
            values = values.empty() ? code : values + "," + code;
        }
        if (!exec("insert into " + tb + "(" + str(b, "fldname") + ") values(" + values + ")")) {
            r["msg"] = "保存失败：" + lastError;
            return;
        }
        r["msg"] = "";
        // The new row's id goes back to the client; an empty msg means success.
        r["mytbid"] = sqlite3_last_insert_rowid(db_);
    }
    void update(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        const std::string tb = str(b, "tbname");
        // checkfld finds rows with the wanted value and checkid names the record being saved.
        // Excluding that record lets it keep its own name: name='A' with unitid=3 counts only
        // other rows called A.
        if (scalarNoLock("select count(*) from " + tb + " where (" + str(b, "checkfld") + ") and not ("
                         + str(b, "checkid") + ")") > 0) {
            r["msg"] = "名称已存在，请重新输入！";
            return;
        }
        r["msg"] = exec("update " + tb + " set " + str(b, "fldcontent") + " where " + str(b, "condition"))
            ? ""
            : "保存失败：" + lastError;
    }
    void remove(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        const std::string cond = str(b, "condition");
        // The condition must match the refused text exactly, spaces included; the table name plays
        // no part.
        if (auto it = refused_.find(cond); it != refused_.end()) {
            r["msg"] = it->second;
            return;
        }
        // A delete that matches no row still counts as success, since SQLite reports no error for
        // it.
        r["msg"] = exec("delete from " + str(b, "tbname") + " where " + cond) ? "" : "删除失败！";
    }
    void colCfg(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        // opid may be a JSON number or a string; both become plain text for the SQL, so 7 and "7"
        // act alike.
        const std::string grid = str(b, "gridname"), op = b.contains("opid") && !b["opid"].is_string() ? b["opid"].dump() : str(b, "opid");
        // The old rows go first, so the request replaces the staff member's layout for this grid.
        // A rowcnt of 0 leaves none.
        exec("delete from aa_stafflvcfg where staffid=" + op + " and gridname='" + grid + "'");
        const int n = b.value("rowcnt", 0);
        for (int i = 0; i < n; ++i) {
            const std::string key = "insertdata" + std::to_string(i);
            // Each insertdataN is an array whose first element is a ready SQL value list in the
            // order of fldname.
            if (!exec("insert into aa_stafflvcfg(" + str(b, "fldname") + ") values(" + b[key][0].get<std::string>()
                      + ")")) {
                r["msg"] = "保存失败：" + lastError;
                return;
            }
        }
        r["msg"] = "";
    }
    void colCopy(const nlohmann::ordered_json& b, nlohmann::ordered_json& r)
    {
        const std::string grid = str(b, "gridname"), sou = std::to_string(b.value("souid", 0));
        const int n = b.value("rowcnt", 0);
        for (int i = 0; i < n; ++i) {
            // Here the first element of insertdataN is the id of a staff member who receives the
            // layout.
            const std::string target = b["insertdata" + std::to_string(i)][0].get<std::string>();
            exec("delete from aa_stafflvcfg where staffid=" + target + " and gridname='" + grid + "'");
            // The select puts the target's id in place of the source's staffid. stafflvcfgid is
            // left out so that SQLite numbers the copies itself.
            exec("insert into aa_stafflvcfg(staffid,gridname,s_truecolname,s_bycolname,d_colcaption,m_colcaption,"
                 "m_colwidth,m_colno,m_showflag,m_colfixleft,m_colfixright,d_colproperties,d_decimalplaces,d_readonly,"
                 "d_coldisplayformat) select " + target + ",gridname,s_truecolname,s_bycolname,d_colcaption,m_colcaption,"
                 "m_colwidth,m_colno,m_showflag,m_colfixleft,m_colfixright,d_colproperties,d_decimalplaces,d_readonly,"
                 "d_coldisplayformat from aa_stafflvcfg where staffid=" + sou + " and gridname='" + grid + "'");
        }
        r["msg"] = "";
    }

    LoopbackServer srv_;
    sqlite3* db_ = nullptr;
    std::mutex m_;
    std::vector<Seen> seen_;
    std::map<std::string, std::string> refused_;
    std::map<std::string, nlohmann::ordered_json> canned_;
    int numbered_ = 0;
};

} // namespace vrntest
