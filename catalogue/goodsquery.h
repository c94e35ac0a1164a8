#pragma once
// The conditions of the catalogue's loads: the standard query panels, the simple
// query, the category, the scan query; and the query memory (AA_Frmquerycfg).
// Every user text enters as a quoted literal; ids as integers.

#include "core/request/serverrequest.h"

#include <QDate>
#include <QString>
#include <QStringList>

// What the two standard query panels hold.
struct TMyGoodsPanel {
    struct Text {
        bool checked = false;
        QString text;
    };
    struct Ref {
        bool checked = false;
        int tag = 0;  // 0: nothing chosen
    };
    bool updateChecked = false;
    QDate updateFrom, updateTo;
    Text code, name, model, providerNo;
    Ref texture, parea, unit, brand, color, company;
    Text pdays;
    Ref store;
    Text barcode, remark;
    int useIndex = 1;  // Box_UseFlag: 0 全部, 1 正常, 2 停用
    Text fuzzy;
};

// " and a.levelcode like '<code>%'" with the code quoted; empty for an empty code
// (no category, or the root).
QString MyGoodsCategoryFragment(const QString& levelCode);
// The fuzzy fragment over every text column (t already quoted).
QString MyGoodsFuzzyFragment(const QString& quoted);
// base + the checked panel rows + the use state + the category.
QString MyGoodsStandardCondition(const QString& base, const TMyGoodsPanel& panel, const QString& levelCode);

// The fourteen items of the simple query; the last is 显示全部.
QStringList MyGoodsSimpleItems();
inline constexpr int kMyGoodsShowAll = 13;
// base + the item's fragment + the category (none for 显示全部 with a text).
QString MyGoodsSimpleCondition(const QString& base, int index, const QString& text, const QString& levelCode);

// " (a.tablecode='t' or a.barcode='t')"; empty when the text is empty.
QString MyGoodsScanCondition(const QString& text);

// ---- query memory ------------------------------------------------------------------
struct TMyQueryMemory {
    int treeId = 0;  // the selected category; 0 for none or the root
    int boxIndex = 0;
    QString editContent;
};
inline const QString MyGoodsFormName = QStringLiteral("Frm_AA_GoodsList");
inline const QString MyGoodsFormCaption = QStringLiteral("产品目录");
// Envelope, "cfgflag" (0 load, 1 save), the form's names, "tree_id" (a number for
// a category, else the string "0"), "box_index", "edit_content".
ServerRequest MyQueryMemoryRequest(int cfgflag, const TMyQueryMemory& state);
// The values of a load reply, read as text, in the order they apply; a missing key
// or a value that is no number ends the reading (steps before it stay).
struct TMyQueryMemoryReply {
    int steps = 0;  // 0 nothing, 1 tree, 2 tree and index, 3 all three
    TMyQueryMemory state;
};
TMyQueryMemoryReply MyReadQueryMemory(const ServerReply& reply);
