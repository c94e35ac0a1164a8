#pragma once
// XT_ColCfg and XT_ColCopy: an operator's grid column configuration replaced
// by the sent rows, and copied to other operators. The caller has checked the
// account set and the login; values are parsed as literals and bound, never
// pasted into SQL.

#include <QString>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace vrnsrv {

class Call;

// Returns the reply's "msg": empty on success.
QString saveColCfg(Call& c, int opid, const nlohmann::ordered_json& req);
QString copyColCfg(Call& c, const nlohmann::ordered_json& req);

} // namespace vrnsrv
