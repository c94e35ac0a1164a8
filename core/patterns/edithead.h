#pragma once
// The head of a coded record's editor (products, customers, staff): the name and
// its mnemonic code over the code and one more field, two caption/editor pairs a
// row in GridPanel1. An editor derives from TMyEditHead beside TMyEditDialog,
// builds the head into its FieldPanel, places GridPanel1, and tests the head
// first in validate().

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

struct TMyEditHeadSpec {
    QString name, code, fourth;  // captions, e.g. "客户名称：", "客户编号：", "联系电话："
    QString codeHint;            // the code's placeholder
    int editorSpan = 1;          // grid columns each editor covers
    int nameStretch = 1;         // the first column of editors' share of the width ...
    int fourthStretch = 1;       // ... against the second's (0 and 0: the layout's own)
    bool captionsRight = false;  // captions aligned to their editors
    bool required = true;        // the name and the code in red
    bool flush = false;          // no margins around the grid
};

class TMyEditHead {
public:
    QWidget* GridPanel1 = nullptr;
    QLabel* Label11 = nullptr;  // the name's caption: the refusal of an empty name reads it
    QLabel* Label1 = nullptr;   // the code's caption
    QLabel* LabelMnemonic = nullptr;
    QLabel* LabelFourth = nullptr;
    QLineEdit* Edit1 = nullptr;  // name (200)
    QLineEdit* Edit2 = nullptr;  // mnemonic code (200)
    QLineEdit* Edit3 = nullptr;  // code (50)
    QLineEdit* Edit4 = nullptr;  // the fourth field (100)

protected:
    void buildHead(QWidget* parent, const TMyEditHeadSpec& spec);
    // The editors' fixed size; centreOnDesktop places them at their first show.
    static void fixHeadDialogSize(QWidget* dialog);
    static void centreOnDesktop(QWidget* dialog);
    // The name is required, and so is the code of a record saved over (SaveMode 2):
    // an empty one is refused with its caption's message and takes the focus.
    bool headComplete(int saveMode, QWidget* dialog) const;
};
