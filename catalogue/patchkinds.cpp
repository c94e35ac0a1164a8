#include "patchkinds.h"

#include <vector>

const TMyPatchKind* MyPatchKind(int kind)
{
    static const std::vector<TMyPatchKind> kinds{
        {0, QStringLiteral("aa_texture"), QStringLiteral("textureid"), QStringLiteral("by_texture"), QStringLiteral("更新产品材质为：")},
        {1, QStringLiteral("aa_parea"), QStringLiteral("pareaid"), QStringLiteral("by_parea"), QStringLiteral("更新产品产地为：")},
        {2, QStringLiteral("aa_unit"), QStringLiteral("unitid"), QStringLiteral("by_goodsunit"), QStringLiteral("更新产品单位为：")},
        {3, QStringLiteral("aa_brand"), QStringLiteral("brandid"), QStringLiteral("by_goodsbrand"), QStringLiteral("更新产品品牌为：")},
        {4, QStringLiteral("aa_color"), QStringLiteral("colorid"), QStringLiteral("by_goodscolor"), QStringLiteral("更新产品颜色为：")},
        {5, QStringLiteral("aa_company"), QStringLiteral("companyid"), QStringLiteral("by_company"), QStringLiteral("更新产品客户为：")},
        {6, QStringLiteral("aa_store"), QStringLiteral("storeid"), QStringLiteral("by_store"), QStringLiteral("更新产品仓库为：")},
        {7, QStringLiteral("aa_grade"), QStringLiteral("gradeid"), QStringLiteral("by_grade"), QStringLiteral("更新产品等级为：")},
        {8, QStringLiteral("aa_size"), QStringLiteral("sizeid"), QStringLiteral("by_size"), QStringLiteral("更新产品尺寸为：")},
        {9, QStringLiteral("aa_ingredient"), QStringLiteral("ingredientid"), QStringLiteral("by_ingredient"), QStringLiteral("更新产品成分为：")},
        {10, QStringLiteral("aa_standard"), QStringLiteral("standardid"), QStringLiteral("by_standard"), QStringLiteral("更新产品标准为：")},
        {kMyPatchCopies, {}, {}, {}, QStringLiteral("更新产品打印份数为：")},
        {kMyPatchGoodsFlag, {}, {}, {}, QStringLiteral("更新产品停用标志为：")},
        {kMyPatchCompanyFlag, {}, {}, {}, QStringLiteral("名称：")},
    };
    for (const TMyPatchKind& k : kinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

bool MyPatchIsDictionary(int kind) { return kind >= 0 && kind <= 10; }

QString MyPatchColumnCaption(int kind)
{
    const TMyPatchKind* k = MyPatchKind(kind);
    if (!k)
        return {};
    QString c = k->label;
    if (c.startsWith(QStringLiteral("更新产品")))
        c.remove(0, 4);
    if (c.endsWith(QStringLiteral("为：")))
        c.chop(2);
    return c;
}

bool MyPatchCopiesValid(const QString& text)
{
    bool ok = false;
    return text.toInt(&ok) > 0 && ok;
}

int MyPatchCopiesValue(const QString& text) { return MyPatchCopiesValid(text) ? text.toInt() : 1; }
