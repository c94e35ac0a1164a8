#pragma once
// The kinds of value the batch-update dialog asks for.

#include <QString>

struct TMyPatchKind {
    int kind;
    QString table;     // dictionary kinds: the table listed
    QString key;
    QString byField;   // PatchByField: the list's display column of the value
    QString label;     // Label4
};
inline constexpr int kMyPatchCopies = 100;
inline constexpr int kMyPatchGoodsFlag = -10;
inline constexpr int kMyPatchCompanyFlag = -15;
// The kinds 0-10, 100, -10 and -15; nullptr for any other kind (the dialog then
// offers nothing and 确定 answers -1, "no choice").
const TMyPatchKind* MyPatchKind(int kind);
bool MyPatchIsDictionary(int kind);
// What a kind sets, as its label names it: "品牌" for "更新产品品牌为：".
QString MyPatchColumnCaption(int kind);
// Copies typed for kind 100: an integer above 0, else 1.
bool MyPatchCopiesValid(const QString& text);
int MyPatchCopiesValue(const QString& text);
