#include "goodsquery.h"

#include "core/sqltext.h"

namespace {

QString like(const QString& column, const QString& t)
{
    return QStringLiteral("a.") + column + QStringLiteral(" like '%") + t + QStringLiteral("%'");
}

// The dictionary name columns and their mnemonic-code columns, in query order.
struct Pair {
    const char* first;
    const char* second;
};
constexpr Pair kPairs[] = {{"by_texture", "by_texturecode"},   {"by_parea", "by_pareacode"},
                           {"by_goodsunit", "by_unitcode"},    {"by_goodsbrand", "by_brandcode"},
                           {"by_goodscolor", "by_colorcode"},  {"by_company", "by_companycode"}};

QString pairLike(const Pair& p, const QString& t)
{
    return like(QLatin1String(p.first), t) + QStringLiteral(" or ") + like(QLatin1String(p.second), t);
}

} // namespace

QString MyGoodsCategoryFragment(const QString& levelCode)
{
    if (levelCode.isEmpty())
        return {};
    return QStringLiteral(" and a.levelcode like '") + MyQuoteSql(levelCode) + QStringLiteral("%'");
}

QString MyGoodsFuzzyFragment(const QString& t)
{
    QString s = QStringLiteral(" and (") + like(QStringLiteral("tablecode"), t) + QStringLiteral(" or");
    s += QStringLiteral(" (") + like(QStringLiteral("name"), t) + QStringLiteral(" or ") + like(QStringLiteral("namecode"), t)
         + QStringLiteral(") or");
    s += QLatin1Char(' ') + like(QStringLiteral("goodsmodal"), t) + QStringLiteral("  or");
    s += QLatin1Char(' ') + like(QStringLiteral("providerno"), t) + QStringLiteral(" or");
    for (const Pair& p : kPairs)
        s += QLatin1Char(' ') + pairLike(p, t) + QStringLiteral(" or");
    s += QLatin1Char(' ') + like(QStringLiteral("barcode"), t) + QStringLiteral(" or");
    s += QLatin1Char(' ') + like(QStringLiteral("remark"), t) + QLatin1Char(')');
    return s;
}

QString MyGoodsStandardCondition(const QString& base, const TMyGoodsPanel& p, const QString& levelCode)
{
    QString c = base;
    auto textRow = [&](const TMyGoodsPanel::Text& row, auto fragment) {
        const QString t = MyQuoteSql(row.text);
        if (row.checked && !t.isEmpty())
            c += fragment(t);
    };
    auto likeRow = [&](const TMyGoodsPanel::Text& row, const char* column) {
        textRow(row, [&](const QString& t) { return QStringLiteral(" and ") + like(QLatin1String(column), t); });
    };
    auto refRow = [&](const TMyGoodsPanel::Ref& row, const char* column) {
        if (row.checked && row.tag != 0)
            c += QStringLiteral(" and a.") + QLatin1String(column) + QLatin1Char('=') + QString::number(row.tag);
    };
    if (p.updateChecked) {
        const QString from = p.updateFrom.toString(QStringLiteral("yyyy-MM-dd"));
        const QString to = p.updateTo.toString(QStringLiteral("yyyy-MM-dd"));
        c += QStringLiteral(" and convert(nvarchar,a.updatetime,23)>='") + from
             + QStringLiteral("' and convert(nvarchar,a.updatetime,23)<='") + to + QLatin1Char('\'');
    }
    likeRow(p.code, "tablecode");
    textRow(p.name, [&](const QString& t) {
        return QStringLiteral(" and (") + like(QStringLiteral("name"), t) + QStringLiteral(" or ")
               + like(QStringLiteral("namecode"), t) + QLatin1Char(')');
    });
    likeRow(p.model, "goodsmodal");
    likeRow(p.providerNo, "providerno");
    refRow(p.texture, "textureid");
    refRow(p.parea, "pareaid");
    refRow(p.unit, "unitid");
    refRow(p.brand, "brandid");
    refRow(p.color, "colorid");
    refRow(p.company, "companyid");
    likeRow(p.pdays, "pdays");
    refRow(p.store, "storeid");
    likeRow(p.barcode, "barcode");
    likeRow(p.remark, "remark");
    textRow(p.fuzzy, [](const QString& t) { return MyGoodsFuzzyFragment(t); });
    if (p.useIndex == 1)
        c += QStringLiteral(" and a.useflag=0");
    else if (p.useIndex != 0)
        c += QStringLiteral(" and a.useflag=1");
    return c + MyGoodsCategoryFragment(levelCode);
}

QStringList MyGoodsSimpleItems()
{
    return {QStringLiteral("按产品编号查询"), QStringLiteral("按产品名称查询"), QStringLiteral("按规格型号查询"),
            QStringLiteral("按原厂编号查询"), QStringLiteral("按材质查询"),     QStringLiteral("按产地查询"),
            QStringLiteral("按单位查询"),     QStringLiteral("按品牌查询"),     QStringLiteral("按颜色查询"),
            QStringLiteral("按客户名称查询"), QStringLiteral("按条码查询"),     QStringLiteral("按备注查询"),
            QStringLiteral("模糊查询"),       QStringLiteral("显示全部")};
}

QString MyGoodsSimpleCondition(const QString& base, int index, const QString& text, const QString& levelCode)
{
    QString c = base;
    const QString t = MyQuoteSql(text);
    if (!t.isEmpty()) {
        switch (index) {
        case 0: c += QStringLiteral(" and  ") + like(QStringLiteral("tablecode"), t); break;
        case 1:
            c += QStringLiteral(" and  (") + like(QStringLiteral("name"), t) + QStringLiteral(" or ")
                 + like(QStringLiteral("namecode"), t) + QLatin1Char(')');
            break;
        case 2: c += QStringLiteral(" and ") + like(QStringLiteral("goodsmodal"), t); break;
        case 3: c += QStringLiteral(" and  ") + like(QStringLiteral("providerno"), t); break;
        case 4: case 5: case 6: case 7: case 8: case 9:
            c += QStringLiteral(" and  (") + pairLike(kPairs[index - 4], t) + QLatin1Char(')');
            break;
        case 10: c += QStringLiteral(" and ") + like(QStringLiteral("barcode"), t) + QLatin1Char(' '); break;
        case 11: c += QStringLiteral(" and ") + like(QStringLiteral("remark"), t) + QLatin1Char(' '); break;
        case 12: c += MyGoodsFuzzyFragment(t); break;
        case kMyGoodsShowAll: return c;
        default: break;
        }
    }
    return c + MyGoodsCategoryFragment(levelCode);
}

QString MyGoodsScanCondition(const QString& text)
{
    const QString t = MyQuoteSql(text);
    if (t.isEmpty())
        return {};
    return QStringLiteral(" (a.tablecode='") + t + QStringLiteral("' or a.barcode='") + t + QStringLiteral("')");
}

ServerRequest MyQueryMemoryRequest(int cfgflag, const TMyQueryMemory& s)
{
    ServerRequest r = ServerRequest::envelope();
    r.addNumber(QStringLiteral("cfgflag"), cfgflag)
        .addString(QStringLiteral("en_frmname"), MyGoodsFormName)
        .addString(QStringLiteral("cn_frmname"), MyGoodsFormCaption);
    if (s.treeId > 0)
        r.addNumber(QStringLiteral("tree_id"), s.treeId);
    else
        r.addString(QStringLiteral("tree_id"), QStringLiteral("0"));
    r.addNumber(QStringLiteral("box_index"), s.boxIndex).addString(QStringLiteral("edit_content"), s.editContent);
    return r;
}

TMyQueryMemoryReply MyReadQueryMemory(const ServerReply& reply)
{
    TMyQueryMemoryReply out;
    const auto tree = reply.integer(QStringLiteral("tree_id"));
    if (!tree)
        return out;
    out.state.treeId = int(*tree);
    out.steps = 1;
    const auto index = reply.integer(QStringLiteral("box_index"));
    if (!index)
        return out;
    out.state.boxIndex = int(*index);
    out.steps = 2;
    if (!reply.contains(QStringLiteral("edit_content")))
        return out;
    out.state.editContent = reply.text(QStringLiteral("edit_content"));
    out.steps = 3;
    return out;
}
