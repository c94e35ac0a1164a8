/*
 * Derives a match key from a row's file name and packs it with the file's bytes into an
 * AA_InputFile request. FormShow fills the match modes, and the text of the chosen mode later
 * decides which column is matched and whether a separator applies. beforeSave has to run before
 * uploadOptions, because it sets the MatchPrefix that uploadOptions copies. The two callbacks work
 * on copied values and both get the key from MyImportKey, so the refusal test and the request
 * agree on it.
 */
#include "inputfile1.h"

#include "core/messages.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "platform/data/bigbuffer.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

// The last dot counts, so "a.b.jpg" gives "a.b". A name such as ".jpg" would be cut to nothing and
// is returned whole instead.
QString MyStripExt(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stripped = dot >= 0 ? name.left(dot) : name;
    return stripped.isEmpty() ? name : stripped;
}

QString MyImportKey(const QString& username, const QString& separator)
{
    const QString key = MyStripExt(username);
    if (separator.isEmpty())
        return key;
    // The cut is at the first separator: "A-1-2.jpg" with "-" gives "A". A separator at position 0
    // gives an empty key, and one that does not occur leaves the name uncut.
    const int at = key.indexOf(separator);
    return at >= 0 ? key.left(at) : key;
}

// The tests use contains, so a mode with the separator suffix finds the same column as the plain
// mode. The words must stay in step with the labels FormShow builds, or the condition loses its
// column.
QString MyMatchPrefix(const QString& modeText, const QString& ownerWord)
{
    if (modeText.contains(ownerWord + QStringLiteral("编号")))
        return QStringLiteral("tablecode=");
    if (modeText.contains(ownerWord + QStringLiteral("名称")))
        return QStringLiteral("name=");
    if (modeText.contains(QStringLiteral("规格型号")))
        return QStringLiteral("goodsmodal=");
    if (modeText.contains(QStringLiteral("条码")))
        return QStringLiteral("barcode=");
    return QString();
}

TFrm_Clt_InputFile1::TFrm_Clt_InputFile1(QWidget* owner) : TMyUploadWindow(owner)
{
    setObjectName(QStringLiteral("TFrm_Clt_InputFile1"));
    resize(953, 527);
    ButtonRow->addStretch();
    auto* l6 = new QLabel(QStringLiteral("匹配方式："), this);
    BoxPrintStyle1 = new QComboBox(this);
    BoxPrintStyle1->setObjectName(QStringLiteral("BoxPrintStyle1"));
    BoxPrintStyle1->setMaxVisibleItems(20);
    auto* l2 = new QLabel(QStringLiteral("分隔符："), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(60);
    Label3 = new QLabel(this);
    BoxPrintStyle2 = new QComboBox(this);
    BoxPrintStyle2->setObjectName(QStringLiteral("BoxPrintStyle2"));
    for (QWidget* w : {static_cast<QWidget*>(l6), static_cast<QWidget*>(BoxPrintStyle1), static_cast<QWidget*>(l2),
                       static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label3), static_cast<QWidget*>(BoxPrintStyle2)})
        ButtonRow->addWidget(w);
}

void TFrm_Clt_InputFile1::FormShow()
{
    // Set first, because the labels below and the later MyMatchPrefix call are built from this
    // word.
    OwnerWord = QStringLiteral("产品");
    setWindowTitle(QStringLiteral("导入") + OwnerWord + QStringLiteral("图文"));
    BoxPrintStyle1->clear();
    const QList<QPair<QString, int>> modes = {
        {OwnerWord + QStringLiteral("编号"), 0},          {OwnerWord + QStringLiteral("名称"), 1},
        {OwnerWord + QStringLiteral("编号+分隔符"), 4},   {OwnerWord + QStringLiteral("名称+分隔符"), 5},
        {QStringLiteral("规格型号"), 2},                  {QStringLiteral("条码"), 3},
        {QStringLiteral("规格型号+分隔符"), 6},           {QStringLiteral("条码+分隔符"), 7}};
    for (const auto& m : modes)
        BoxPrintStyle1->addItem(m.first, m.second);
    BoxPrintStyle1->setCurrentIndex(0);
    Label1->setText(QStringLiteral("    说明：通过文件数据快速导入到系统中！如匹配成功，则添加到相应的") + OwnerWord +
                    QStringLiteral("中；如匹配不成功，则自动新增") + OwnerWord + QStringLiteral("！"));
    Label3->setText(QStringLiteral("新增") + OwnerWord + QStringLiteral("时图片名称作为："));
    BoxPrintStyle2->clear();
    // The position in this list is sent as addflag, 0 for the code and 1 for the name, so the
    // order of the two items matters.
    BoxPrintStyle2->addItem(OwnerWord + QStringLiteral("编号"));
    BoxPrintStyle2->addItem(OwnerWord + QStringLiteral("名称"));
    BoxPrintStyle2->setCurrentIndex(1);
    List.ReferBillType = ReferBillType;
    TMyUploadWindow::FormShow();
    LoadCondition = QStringLiteral("picfileid=0");
    startLoad(QStringLiteral("aa_picfile a"), QStringLiteral("picfileid asc"));
}

bool TFrm_Clt_InputFile1::beforeSave()
{
    const QString mode = BoxPrintStyle1->currentText();
    MatchPrefix = MyMatchPrefix(mode, OwnerWord);
    // The text is not trimmed, so a single space counts as a separator.
    if (mode.contains(QStringLiteral("+分隔符")) && Edit1->text().isEmpty()) {
        MyShowInfo(QStringLiteral("分隔符不能为空！"), this);
        Edit1->setFocus();
        return false;
    }
    return true;
}

TMyUploadOptions TFrm_Clt_InputFile1::uploadOptions()
{
    TMyUploadOptions o;
    o.method = QStringLiteral("AA_InputFile");
    // Text left in Edit1 is ignored unless the mode uses a separator; otherwise a plain mode would
    // cut its keys too.
    const QString separator = BoxPrintStyle1->currentText().contains(QStringLiteral("+分隔符")) ? Edit1->text() : QString();
    const QString prefix = MatchPrefix;
    const int addflag = BoxPrintStyle2->currentIndex();
    // A name that starts with the separator has no key: such a row would match
    // or make a product without a code.
    o.refuse = [separator](const TMyPicRow& row) {
        return MyImportKey(row.username, separator).isEmpty() ? QStringLiteral("图文名称中没有可匹配的关键字") : QString();
    };
    o.build = [separator, prefix, addflag](const TMyPicRow& row, const QByteArray& data) {
        const QString key = MyImportKey(row.username, separator);
        ServerRequest r = ServerRequest::envelope();
        MyAddJsonPair(r, "editflag", "0");
        r.addNumber(QStringLiteral("fileflag"), row.showflag);
        r.json()["filedata"] = vrn::bigString(data.constData(), size_t(data.size()));
        r.addString(QStringLiteral("filename"), row.filename)
            .addString(QStringLiteral("fldname"), QString::fromLatin1(kMyImportFileColumns))
            .addString(QStringLiteral("fldcontent"),
                       MyPicValueList(row, MySession.opid, MyDateTimeText(QDateTime::currentDateTime()), false));
        MyAddJsonPair(r, "tbid", "0");
        // With the code mode, separator "-" and the name "AB.01-1.jpg", the key AB.01 is put in
        // quotes after tablecode=. The key passes through MyQuoteSql for this condition, while
        // checkuser below carries it as it is.
        r.addString(QStringLiteral("checkcontent"), prefix + QLatin1Char('\'') + MyQuoteSql(key) + QLatin1Char('\''))
            .addNumber(QStringLiteral("addflag"), addflag)
            .addString(QStringLiteral("checkuser"), key);
        return r;
    };
    return o;
}
