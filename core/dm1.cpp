#include "dm1.h"
#include "localstore.h"
#include "session.h"
#include "textutil.h"
#include "errorlog.h"
#include "dialogs.h"

#include "report/barcode/barcode.h"
#include "report/designer/designerwindow.h"
#include "report/facade/frxreport.h"
#include "report/fr3/fr3log.h"
#include "report/ui/reportoutputservice.h"

#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSqlError>
#include <QTranslator>
#include <stdexcept>
#include <vector>

TClt_DM1* Clt_DM1 = nullptr;

namespace {
std::vector<TMyReportSetup>& reportSetups()
{
    static std::vector<TMyReportSetup> setups;
    return setups;
}
}

void MyAddReportSetup(TMyReportSetup setup)
{
    if (Clt_DM1 && Clt_DM1->frxReport1)
        setup(*Clt_DM1->frxReport1);
    reportSetups().push_back(std::move(setup));
}

TClt_DM1::TClt_DM1(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Clt_DM1"));
    vrn::MemTable** tables[] = {&FDM_GridCfg, &FDM_LabelCfg, &FDM_Treeview, &FDM_Print1,
                                &FDM_Print2,  &FDM_Print3,   &FDM_Print4,   &FDM_Print5};
    const char* names[] = {"FDM_GridCfg", "FDM_LabelCfg", "FDM_Treeview", "FDM_Print1",
                           "FDM_Print2",  "FDM_Print3",   "FDM_Print4",   "FDM_Print5"};
    for (int i = 0; i < 8; ++i) {
        *tables[i] = new vrn::MemTable;
        (*tables[i])->setName(QLatin1String(names[i]));
    }
    for (vrn::HttpClient** c : {&NHP_GridCfg, &NHP_LabelCfg, &NHP_Treeview, &NHP_Frmquerycfg, &NHP_Print, &NHP_File1})
        *c = new vrn::HttpClient;
    makeImages();
    makeReport();

    MySession.UpdateCancelled = true;
    MySession.UpgraderFile = MySession.AppDir + QLatin1String("/VrnUpgrader.exe");
    if (QFile::exists(MySession.UpgraderFile))
        QFile::remove(MySession.UpgraderFile);
    QFile::remove(MySession.UpgraderFile + QLatin1String(".sig"));
    MySession.UpdateNo = 18;
    const QString soft = MySession.SiteUrl + QLatin1String("/down/upload/soft/x86/") + MyVersionText(MySession.VersionNo);
    MySession.PackageUrl = soft + QLatin1String("/c/cltupdate.exe");
    MySession.UpdateInfoUrl = soft + QLatin1String("/c/clt.ini");

    // The print-style store stays open; failing to open it ends the start.
    m_conPrint = MySession.PrintCfgPool + QLatin1String("_Con_Print");
    const QString file = MyStorePath(TMyStore::PrintCfg);
    if (!QFile::exists(file))
        throw std::runtime_error(("cannot open " + file).toStdString());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conPrint);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const std::string err = db.lastError().text().toStdString();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_conPrint);
        m_conPrint.clear();
        throw std::runtime_error(err);
    }

    // Chinese texts of the standard dialogs (the grid pack's localiser); optional.
    auto* tr = new QTranslator(this);
    if (tr->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(tr);
    else
        delete tr;
}

TClt_DM1::~TClt_DM1()
{
    disconnectConPrint();
    for (vrn::HttpClient* c : {NHP_GridCfg, NHP_LabelCfg, NHP_Treeview, NHP_Frmquerycfg, NHP_Print, NHP_File1})
        delete c;
    for (vrn::MemTable* t : {FDM_GridCfg, FDM_LabelCfg, FDM_Treeview, FDM_Print1, FDM_Print2, FDM_Print3, FDM_Print4,
                             FDM_Print5})
        delete t;
    delete frxReport1;
    delete frxOutput;
    if (Clt_DM1 == this)
        Clt_DM1 = nullptr;
}

vrn::MemTable* TClt_DM1::printTable(int n) const
{
    switch (n) {
    case 1: return FDM_Print1;
    case 2: return FDM_Print2;
    case 3: return FDM_Print3;
    case 4: return FDM_Print4;
    case 5: return FDM_Print5;
    default: return nullptr;
    }
}

QSqlDatabase TClt_DM1::Con_Print() const { return QSqlDatabase::database(m_conPrint, false); }

void TClt_DM1::disconnectConPrint()
{
    if (m_conPrint.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_conPrint, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_conPrint);
    m_conPrint.clear();
}

QString TClt_DM1::noDataText() const { return MySession.NoDataText; }

void TClt_DM1::makeImages()
{
    auto canvas = [] {
        QPixmap p(24, 24);
        p.fill(Qt::transparent);
        return p;
    };
    // Print status: 0 waiting (a printer with an orange dot), 1 printed (a green tick).
    {
        QPixmap p = canvas();
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.5));
        g.setBrush(QColor(0xE8, 0xE8, 0xE8));
        g.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        g.setBrush(Qt::white);
        g.drawRect(QRectF(7, 3, 10, 5));
        g.drawRect(QRectF(7, 15, 10, 6));
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xF0, 0x8C, 0x00));
        g.drawEllipse(QPointF(18, 11), 2, 2);
        cxImgs_PrintStatus << p;
    }
    {
        QPixmap p = canvas();
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x2E, 0x9E, 0x44), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(5, 12);
        tick.lineTo(10, 17);
        tick.lineTo(19, 6);
        g.drawPath(tick);
        cxImgs_PrintStatus << p;
    }
    // Bill source: 0 desktop client (a monitor), 1 mobile client (a phone).
    {
        QPixmap p = canvas();
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x33, 0x55, 0x88), 1.5));
        g.setBrush(QColor(0xCF, 0xE3, 0xFF));
        g.drawRoundedRect(QRectF(2, 3, 20, 13), 1.5, 1.5);
        g.drawLine(QPointF(12, 16), QPointF(12, 20));
        g.drawLine(QPointF(7, 21), QPointF(17, 21));
        cxImgs_BillSource << p;
    }
    {
        QPixmap p = canvas();
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x33, 0x55, 0x88), 1.5));
        g.setBrush(QColor(0xCF, 0xE3, 0xFF));
        g.drawRoundedRect(QRectF(7, 2, 10, 20), 2, 2);
        g.drawPoint(QPointF(12, 19));
        cxImgs_BillSource << p;
    }
}

void TClt_DM1::makeReport()
{
    // Engine troubles (unreadable template, unknown field, encode error) go to the day's log.
    const auto log = [](const QString& line) { MyWriteErrorLog(0, 0, 0, QStringLiteral("P_10000"), line); };
    report::setErrorLogHook(log);
    report::setBarcodeLogHook(log);

    report::installDesigner();
    frxReport1 = new report::FrxReport;
    for (const TMyReportSetup& setup : reportSetups())
        setup(*frxReport1);
    for (int i = 1; i <= report::FrxReport::kDataLinks; ++i)
        frxReport1->setDataLink(i, printTable(i));

    frxOutput = new report::ReportOutputService;
    frxOutput->printerMap = MyReadPrinterMap();
    frxOutput->showNotice = [](const QString& text) { MyShowStatus(text); };
    frxReport1->setOutput(std::shared_ptr<report::IReportOutput>(frxOutput, [](report::IReportOutput*) {}));
}
