#pragma once
// The bulk import of pictures and documents: each file is attached to the
// product its name names (by code, name, model or barcode); the server makes
// the product when none matches.

#include "files/uploadwindow.h"

class QComboBox;
class QLineEdit;

// The key of a file name: without the extension, then cut before the first
// separator when one is given. The extension goes first, so a key with a dot
// ("AB.01-1.jpg" -> "AB.01") is not cut at the dot.
QString MyStripExt(const QString& name);
QString MyImportKey(const QString& username, const QString& separator);
// The column part of the match condition from the mode's text, or empty.
QString MyMatchPrefix(const QString& modeText, const QString& ownerWord);

class TFrm_Clt_InputFile1 : public TMyUploadWindow {
    Q_OBJECT
public:
    explicit TFrm_Clt_InputFile1(QWidget* owner = nullptr);

    int ReferBillType = 0;
    QString OwnerWord;
    QString MatchPrefix;
    QString MatchKey;
    QString CheckContent;

    QComboBox* BoxPrintStyle1;  // match mode
    QLineEdit* Edit1;           // separator
    QLabel* Label3;
    QComboBox* BoxPrintStyle2;  // new product: key as code or name

protected:
    void FormShow() override;
    bool beforeSave() override;
    TMyUploadOptions uploadOptions() override;
};
