/*
 * Builds small in-memory tables and packs them the way the server's replies carry them. A table
 * gets its columns and is opened before rows are appended to it. The finished table is written as
 * FDBS and turned into Base64, and that text can then be put as a value into element 0 of a
 * reply's result array.
 */
#pragma once
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <utility>

namespace vrntest {

inline vrn::Column col(const char* name, vrn::FieldType type)
{
    vrn::Column c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    return c;
}

inline void addColumns(vrn::MemTable& t, std::initializer_list<std::pair<const char*, vrn::FieldType>> cols)
{
    for (const auto& [name, type] : cols)
        t.addColumn(col(name, type));
    t.open();
}

// A unit dictionary with the given ids, as the server's views deliver it.
inline void fillUnits(vrn::MemTable& t, std::initializer_list<int> ids)
{
    t.clear();
    addColumns(t, {{"unitid", vrn::FieldType::Int32}, {"name", vrn::FieldType::WideString}});
    for (int id : ids) {
        // Id 3 gives the row 3, 单位3.
        const QVector<QVariant> row{qlonglong(id), QStringLiteral("单位%1").arg(id)};
        t.appendStoredRow(vrn::RowState::Unchanged, row, row);
    }
}

// A reply envelope whose element 0 carries the given pairs.
inline std::string replyWith(const nlohmann::ordered_json& result)
{
    // The ordered type keeps the pairs in the order they were inserted, where a plain json would
    // sort them by name.
    nlohmann::ordered_json j;
    j["result"] = nlohmann::ordered_json::array({result});
    return j.dump();
}

inline std::string datacontent(const vrn::MemTable& t)
{
    return vrn::base64Encode(vrn::fdbs::write(t)).toStdString();
}

} // namespace vrntest
