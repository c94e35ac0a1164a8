// The windows of pictures, documents, import and export, made by class name.

#include "core/registry.h"
#include "files/inputdata1.h"
#include "files/inputfile1.h"
#include "files/jp2/jp2handler.h"
#include "files/outputfile1.h"
#include "files/picfile1.h"
#include "files/picfile2.h"
#include "files/picfile3.h"
#include "files/picfile5.h"
#include "files/picfilepdf.h"

// Each lambda builds its window first and fills the public fields afterwards, so a constructor
// cannot use the arguments; TFrm_Clt_InputData1, for one, reads InFlag in FormShow. The registered
// name and the argument keys are plain strings: a misspelt one still compiles.
void MyRegisterFilesWindows()
{
    MyUseJp2Plugin();
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_Clt_PicFile1"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_PicFile1(parent);
        // A key absent from the map gives an invalid QVariant, which toInt and toLongLong turn
        // into 0 and toString into an empty string, so openers may leave arguments out without an
        // error.
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        // Read as 64 bits; toInt would lose ids above 2147483647.
        w->ReferMasterId = a.value(QStringLiteral("ReferMasterId")).toLongLong();
        w->ReferDetailId = a.value(QStringLiteral("ReferDetailId")).toLongLong();
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_PicFile3"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_PicFile3(parent);
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        w->ReferMasterId = a.value(QStringLiteral("ReferMasterId")).toLongLong();
        w->ReferDetailId = a.value(QStringLiteral("ReferDetailId")).toLongLong();
        w->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        w->LoadCondition = a.value(QStringLiteral("LoadCondition")).toString();
        return w;
    });
    // This window takes no arguments, so the map is left unnamed.
    reg.registerFactory(QStringLiteral("TFrm_Clt_PicFile5"),
                        [](QWidget* parent, const QVariantMap&) { return new TFrm_Clt_PicFile5(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_PicFile2"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_PicFile2(parent);
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        w->FileUid = a.value(QStringLiteral("FileUid")).toString();
        w->PicFileId = a.value(QStringLiteral("PicFileId")).toLongLong();
        // Only the pointer is stored and no rows are copied: the window works on the opener's own
        // table, which has to live as long as the window uses it.
        w->FDM_Master1 = MyArgPointer<vrn::MemTable>(a, QStringLiteral("FDM_Master1"));
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_PicFilePDF"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_PicFilePDF(parent);
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        w->FileUid = a.value(QStringLiteral("FileUid")).toString();
        w->PicFileId = a.value(QStringLiteral("PicFileId")).toLongLong();
        w->FDM_Master1 = MyArgPointer<vrn::MemTable>(a, QStringLiteral("FDM_Master1"));
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_OutputFile1"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_OutputFile1(parent);
        // Both opener fields are pointers to objects the caller already has, so the same lifetime
        // rule holds for the view and for its table.
        w->OpenerView = MyArgPointer<QWidget>(a, QStringLiteral("OpenerView"));
        w->OpenerTable = MyArgPointer<vrn::MemTable>(a, QStringLiteral("OpenerTable"));
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_InputData1"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_InputData1(parent);
        // Decides between products and customers; without the key it is 0, the first product kind.
        w->InFlag = a.value(QStringLiteral("InFlag")).toInt();
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_InputFile1"), [](QWidget* parent, const QVariantMap& a) {
        auto* w = new TFrm_Clt_InputFile1(parent);
        w->ReferBillType = a.value(QStringLiteral("ReferBillType")).toInt();
        return w;
    });
}
