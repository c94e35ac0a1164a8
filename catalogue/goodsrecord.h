#pragma once
// The product record: every column of aa_goods as v_aa_goodslist shows it, with
// its caption, the product editor's control, its kind and, for references, the
// display column and the table it points into. The editor, the save and the
// batch update read the columns from here.

#include <QString>
#include <QStringList>

#include <vector>

enum class TMyGoodsKind {
    Key,     // goodsid
    Text,    // free text, maxLength characters
    Code,    // tablecode: numbered by the server when empty
    Id,      // key of a row of lookupTable, shown through byColumn; 0 or NULL = none
    Number,  // floating point
    Date,    // a day; may be empty
    Flag,    // useflag: 1 stopped, 0 in use
    Stamp,   // startdate, updatetime, updateopid: written by every save
    Derived, // computed by the view or by printing; never written by the editor
};

// Number display kinds of the account-set formats (MyNumberFormat); Copies is "#,##0".
enum class TMyGoodsNumberKind { None = -1, Quantity = 0, Price = 1, Weight = 6, Copies = 100 };

struct TMyGoodsField {
    QString column;
    QString caption;     // the editor's default label caption without "："
    QString editor;      // control of the product editor ("" for none)
    TMyGoodsKind kind;
    int maxLength = 0;   // texts
    TMyGoodsNumberKind numberKind = TMyGoodsNumberKind::None;
    QString byColumn;    // references: the view's display column
    QString lookupTable; // references: the table or view of the lookup
    QString lookupKey;
};

// In the order of the record (editor fill order).
const std::vector<TMyGoodsField>& MyGoodsFields();
// nullptr for a column the record does not have (case-insensitive).
const TMyGoodsField* MyGoodsField(const QString& column);
// The columns of one kind, in record order.
QStringList MyGoodsColumns(TMyGoodsKind kind);

// Names the catalogue relies on.
inline const QString MyGoodsView = QStringLiteral("v_aa_goodslist");
inline const QString MyGoodsTable = QStringLiteral("aa_goods");
inline const QString MyGoodsKey = QStringLiteral("goodsid");
inline const QString MyGoodsTreeTable = QStringLiteral("aa_goodstype");
inline const QString MyGoodsTreeKey = QStringLiteral("goodstypeid");
// Copies per label print (edited) and the print counter (counted by printing): two letters apart.
inline const QString MyGoodsCopiesColumn = QStringLiteral("printcnt");
inline const QString MyGoodsPrintCountColumn = QStringLiteral("printqty");
