#include "settings.h"

#include "core/request/requests.h"
#include "platform/data/memtable.h"

#include <QRegularExpression>
#include <mutex>

namespace {
std::mutex g_mutex;
TMySettings g_settings;
std::array<TMyDefaultValue, kDictCount> g_defaults;
}

TMySettings MySettings()
{
    std::lock_guard l(g_mutex);
    return g_settings;
}

void MySetSettings(const TMySettings& settings)
{
    std::lock_guard l(g_mutex);
    g_settings = settings;
}

TMySettingsNotifier* MySettingsNotifier()
{
    static auto* notifier = new TMySettingsNotifier;
    return notifier;
}

void MySettingsApplied() { Q_EMIT MySettingsNotifier()->applied(); }

const std::array<TMyDictionaryTable, kDictCount>& MyDictionaryTables()
{
    static const std::array<TMyDictionaryTable, kDictCount> t = {{
        {"aa_texture", "textureid"},
        {"aa_parea", "pareaid"},
        {"aa_unit", "unitid"},
        {"aa_brand", "brandid"},
        {"aa_color", "colorid"},
        {"aa_grade", "gradeid"},
        {"aa_size", "sizeid"},
        {"aa_ingredient", "ingredientid"},
        {"aa_standard", "standardid"},
        {"aa_store", "storeid"},
    }};
    return t;
}

TMyDefaultValue MyDefaultValue(TMyDictionary dict)
{
    std::lock_guard l(g_mutex);
    return dict >= 0 && dict < kDictCount ? g_defaults[dict] : TMyDefaultValue{};
}

void MySetDefaultValue(TMyDictionary dict, const TMyDefaultValue& value)
{
    std::lock_guard l(g_mutex);
    if (dict >= 0 && dict < kDictCount)
        g_defaults[dict] = value;
}

void MyResetDefaultValues()
{
    std::lock_guard l(g_mutex);
    g_defaults = {};
}

bool MyParseSettingInt(const QString& text, int& out)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?)(?:(\\d+)|\\$([0-9A-Fa-f]+))$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    qint64 v = m.captured(2).isEmpty() ? m.captured(3).toLongLong(&ok, 16) : m.captured(2).toLongLong(&ok, 10);
    if (!ok)
        return false;
    if (m.captured(1) == QLatin1String("-"))
        v = -v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    out = int(v);
    return true;
}

TMySettings MyApplySettingRows(const TMySettings& base, const vrn::MemTable& rows)
{
    TMySettings s = base;
    const TMySettings defaults;
    const int kc = rows.columnIndex(QStringLiteral("cfgkey"));
    const int vc = rows.columnIndex(QStringLiteral("cfgvalues"));
    if (kc < 0 || vc < 0)
        return s;
    auto readInt = [](const QString& v, int fallback) {
        int n = 0;
        return MyParseSettingInt(v, n) ? n : fallback;
    };
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString key = rows.text(r, kc);
        const QString v = rows.text(r, vc);
        if (key == QLatin1String("softname"))
            s.softname = v;
        else if (key == QLatin1String("printpreview"))
            s.printpreview = readInt(v, defaults.printpreview) != 0;
        else if (key == QLatin1String("useaccountname"))
            s.useaccountname = readInt(v, defaults.useaccountname) != 0;
        else if (key == QLatin1String("printpicflag"))
            s.printpicflag = readInt(v, defaults.printpicflag);
        else if (key == QLatin1String("goodsquerymodal"))
            s.goodsquerymodal = readInt(v, defaults.goodsquerymodal);
        else if (key == QLatin1String("frmquerycfg"))
            s.frmquerycfg = readInt(v, defaults.frmquerycfg);
        else if (key == QLatin1String("point_qty"))
            s.point_qty = readInt(v, 2);
        else if (key == QLatin1String("point_weight"))
            s.point_weight = readInt(v, 2);
        else if (key == QLatin1String("point_price"))
            s.point_price = readInt(v, 2);
        else if (key == QLatin1String("comma_qty"))
            s.comma_qty = readInt(v, 1);
        else if (key == QLatin1String("comma_weight"))
            s.comma_weight = readInt(v, 1);
        else if (key == QLatin1String("comma_price"))
            s.comma_price = readInt(v, 1);
        // pagesize_p is the server's; other keys are not the client's.
    }
    return s;
}

bool MyLoadSettings(vrn::MemTable& table, vrn::HttpClient& client, bool resetFirst)
{
    const MyPackResult r = MyGetPackData(table, client, 0, QStringLiteral("xt_accountset a"),
                                         QStringLiteral("cfgkey,cfgvalues"), QStringLiteral("accountsetid desc"), 1,
                                         QStringLiteral("typeflag=0"));
    if (!r.loaded) {
        if (resetFirst)
            MySetSettings(TMySettings{});
        return false;
    }
    MySetSettings(MyApplySettingRows(TMySettings{}, table));
    return true;
}

void MyLoadDefaultValues(vrn::MemTable& table, vrn::HttpClient& client)
{
    const auto& dicts = MyDictionaryTables();
    for (int i = 0; i < kDictCount; ++i) {
        TMyDefaultValue v;
        try {
            const QString key = QString::fromLatin1(dicts[i].key);
            const MyPackResult r = MyGetPackData(
                table, client, 0, QString::fromLatin1(dicts[i].table) + QStringLiteral(" a"),
                QStringLiteral("top 1 name,") + key, QStringLiteral("defaultflag asc,name asc"), 1,
                QStringLiteral("defaultflag=1 and useflag=0"));
            if (r.loaded && table.rowCount() > 0) {
                v.name = table.text(0, QStringLiteral("name"));
                int id = 0;
                v.id = MyParseSettingInt(table.text(0, key), id) ? id : 0;
            }
        } catch (...) {
            v = {};
        }
        std::lock_guard l(g_mutex);
        g_defaults[i] = v;
    }
}
