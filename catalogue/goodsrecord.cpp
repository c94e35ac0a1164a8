#include "goodsrecord.h"

namespace {

using K = TMyGoodsKind;
using N = TMyGoodsNumberKind;

TMyGoodsField field(const QString& col, const QString& caption, const QString& editor, K kind)
{
    TMyGoodsField f;
    f.column = col;
    f.caption = caption;
    f.editor = editor;
    f.kind = kind;
    return f;
}
TMyGoodsField plain(const char* col, const char* caption, const char* editor, K kind)
{
    return field(QString::fromLatin1(col), QString::fromUtf8(caption), QString::fromLatin1(editor), kind);
}
TMyGoodsField text(const char* col, const char* caption, const char* editor, int len, K kind = K::Text)
{
    TMyGoodsField f = plain(col, caption, editor, kind);
    f.maxLength = len;
    return f;
}
TMyGoodsField ref(const char* col, const char* caption, const char* editor, const char* by, const char* table,
                  const char* key)
{
    TMyGoodsField f = plain(col, caption, editor, K::Id);
    f.byColumn = QString::fromLatin1(by);
    f.lookupTable = QString::fromLatin1(table);
    f.lookupKey = QString::fromLatin1(key);
    return f;
}
TMyGoodsField number(const char* col, const char* caption, const char* editor, N kind)
{
    TMyGoodsField f = plain(col, caption, editor, K::Number);
    f.numberKind = kind;
    return f;
}

std::vector<TMyGoodsField> makeFields()
{
    std::vector<TMyGoodsField> f{
        plain("goodsid", "", "", K::Key),
        text("name", "产品名称", "Edit1", 200),
        text("namecode", "助记码", "Edit2", 200),
        text("tablecode", "产品编号", "Edit3", 50, K::Code),
        text("goodsmodal", "规格型号", "Edit4", 100),
        text("providerno", "原厂编号", "Edit5", 50),
        ref("goodstypeid", "类别", "Box_Goodstype", "by_goodstype", "aa_goodstype", "goodstypeid"),
        ref("textureid", "材质", "Box_Texture", "by_texture", "aa_texture", "textureid"),
        ref("pareaid", "产地", "Box_Parea", "by_parea", "aa_parea", "pareaid"),
        ref("unitid", "单位", "Box_Unit", "by_goodsunit", "aa_unit", "unitid"),
        ref("brandid", "品牌", "Box_Brand", "by_goodsbrand", "aa_brand", "brandid"),
        ref("colorid", "颜色", "Box_Color", "by_goodscolor", "aa_color", "colorid"),
        ref("gradeid", "等级", "Box_Grade", "by_grade", "aa_grade", "gradeid"),
        ref("sizeid", "尺码", "Box_Size", "by_size", "aa_size", "sizeid"),
        ref("ingredientid", "成分", "Box_Ingredient", "by_ingredient", "aa_ingredient", "ingredientid"),
        ref("standardid", "标准", "Box_Standard", "by_standard", "aa_standard", "standardid"),
        ref("companyid", "客户名称", "Box_Company", "by_company", "aa_company", "companyid"),
        text("pdays", "保质期", "Edit6", 50),
        text("batchno", "批号", "Edit13", 50),
        plain("pdate", "生产日期", "Date_Pdate", K::Date),
        number("length", "长", "Edit14", N::Quantity),
        number("width", "宽", "Edit15", N::Quantity),
        number("height", "高", "Edit16", N::Quantity),
        ref("storeid", "默认仓库", "Box_Store", "by_store", "aa_store", "storeid"),
        number("maxstock", "最大库存", "Edit8", N::Quantity),
        number("minstock", "最小库存", "Edit9", N::Quantity),
        number("inprice", "进货价", "Edit10", N::Price),
        number("outprice", "销售价", "Edit11", N::Price),
        number("costprice", "成本价", "Edit12", N::Price),
        number("qty", "数量", "Edit17", N::Quantity),
        number("weight", "重量", "Edit18", N::Weight),
        text("barcode", "条码", "Edit7", 50),
        ref("qc1id", "质检员1", "Box_QC1", "by_qc1", "v_aa_stafflist", "staffid"),
        ref("qc2id", "质检员2", "Box_QC2", "by_qc2", "v_aa_stafflist", "staffid"),
        number("printcnt", "打印份数", "Edit19", N::Copies),
        text("remark", "备注", "Memo1", 500),
        plain("useflag", "停用标志", "CheckBox1", K::Flag),
    };
    for (int i = 1; i <= 18; ++i) {
        TMyGoodsField s = field(QStringLiteral("suserdef%1").arg(i), QStringLiteral("字符型%1").arg(i),
                                QStringLiteral("Edit_S%1").arg(i), K::Text);
        s.maxLength = 50;
        f.push_back(s);
    }
    for (int i = 1; i <= 6; ++i) {
        TMyGoodsField n = field(QStringLiteral("fuserdef%1").arg(i), QStringLiteral("数字型%1").arg(i),
                                QStringLiteral("Edit_F%1").arg(i), K::Number);
        n.numberKind = i <= 2 ? N::Quantity : i <= 4 ? N::Price : N::Weight;
        f.push_back(n);
    }
    for (int i = 1; i <= 3; ++i)
        f.push_back(field(QStringLiteral("duserdef%1").arg(i), QStringLiteral("日期型%1").arg(i),
                          QStringLiteral("Edit_D%1").arg(i), K::Date));
    for (const char* s : {"startdate", "updatetime", "updateopid"})
        f.push_back(plain(s, "", "", K::Stamp));
    for (const char* s : {"by_updateop", "levelcode", "printqty", "by_filename", "picfile"})
        f.push_back(plain(s, "", "", K::Derived));
    return f;
}

} // namespace

const std::vector<TMyGoodsField>& MyGoodsFields()
{
    static const std::vector<TMyGoodsField> fields = makeFields();
    return fields;
}

const TMyGoodsField* MyGoodsField(const QString& column)
{
    for (const TMyGoodsField& f : MyGoodsFields())
        if (f.column.compare(column, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QStringList MyGoodsColumns(TMyGoodsKind kind)
{
    QStringList out;
    for (const TMyGoodsField& f : MyGoodsFields())
        if (f.kind == kind)
            out << f.column;
    return out;
}
