#pragma once
// The shared data module: one instance for the whole process, made by
// MyCreateDataModule before any window and alive until the process ends.

#include <QObject>
#include <QPixmap>
#include <QSqlDatabase>
#include <QVector>

#include <functional>

namespace vrn {
class HttpClient;
class MemTable;
}
namespace report {
class FrxReport;
class ReportOutputService;
}

class TClt_DM1 : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error when the print-style store cannot be opened.
    explicit TClt_DM1(QObject* owner = nullptr);
    ~TClt_DM1() override;

    // HTTP clients of the shared loaders (each set up as every request client).
    vrn::HttpClient* NHP_GridCfg = nullptr;
    vrn::HttpClient* NHP_LabelCfg = nullptr;
    vrn::HttpClient* NHP_Treeview = nullptr;
    vrn::HttpClient* NHP_Frmquerycfg = nullptr;
    vrn::HttpClient* NHP_Print = nullptr;
    vrn::HttpClient* NHP_File1 = nullptr;

    // Shared tables of the shared loaders (grid configuration, label captions,
    // category trees) and the five label data sets. Windows keep tables of
    // their own for their loads; these serve the loaders that the Parts
    // route through the data module.
    vrn::MemTable* FDM_GridCfg = nullptr;
    vrn::MemTable* FDM_LabelCfg = nullptr;
    vrn::MemTable* FDM_Treeview = nullptr;
    vrn::MemTable* FDM_Print1 = nullptr;
    vrn::MemTable* FDM_Print2 = nullptr;
    vrn::MemTable* FDM_Print3 = nullptr;
    vrn::MemTable* FDM_Print4 = nullptr;
    vrn::MemTable* FDM_Print5 = nullptr;
    vrn::MemTable* printTable(int n) const;  // 1..5

    // The label engine: data links frxDBDataset1..5 on FDM_Print1..5, the three
    // amount functions answered by the program, preview and direct print.
    report::FrxReport* frxReport1 = nullptr;
    report::ReportOutputService* frxOutput = nullptr;

    // The one long-lived local connection: the print-style store (GUI thread).
    QSqlDatabase Con_Print() const;
    void disconnectConPrint();

    // The grid styles (Style_Content ... Style_Fixcol_Band) are one value that
    // every grid paints from: vrn::defaultGridStyle(), applied by MySetGridStyle.

    // Image lists, 24 x 24: print status (0 待打印, 1 printed) and bill source (0 desktop, 1 mobile).
    QVector<QPixmap> cxImgs_PrintStatus;
    QVector<QPixmap> cxImgs_BillSource;

    // Text of the no-data hint of the grids.
    QString noDataText() const;

private:
    void makeImages();
    void makeReport();
    QString m_conPrint;
};

extern TClt_DM1* Clt_DM1;

// What a library adds to the data module's report component (the printing
// library: its template functions). Runs on every data module made afterwards,
// and at once on the current one. GUI thread.
using TMyReportSetup = std::function<void(report::FrxReport&)>;
void MyAddReportSetup(TMyReportSetup setup);
