#pragma once
// The report component of the data module, with the calls print jobs make:
// load a template, find the "Title" memo, register script functions, bind
// the data links frxDBDataset1..5, prepare, preview, print.

#include "reportoutput.h"
#include "report/data/datasource.h"
#include "report/expr/expression.h"
#include "report/layout/prepared.h"
#include "report/layout/preparer.h"
#include "report/model/report.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include "report/data/memtablesource.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

namespace report {

class FrxReport {
public:
    static constexpr int kDataLinks = 5;
    using UserFunction = std::function<QVariant(const QString& name, const QVariantList& args)>;

    FrxReport();
    ~FrxReport();
    FrxReport(const FrxReport&) = delete;             // registered functions point back here
    FrxReport& operator=(const FrxReport&) = delete;

    // Empties the report first. A missing or malformed file leaves it empty
    // (zero pages when prepared) and writes an error-log line; returns false then.
    bool loadFromFile(const QString& path);
    void clear();                       // as before any load: two passes, printer "预设"
    Report& report() { return report_; }
    const Report& report() const { return report_; }

    // Any object by name, case-insensitive; nullptr when absent.
    View* findObject(const QString& name) const { return report_.findObject(name); }
    // The "Title" memo: made visible, `text` printed as it stands (no expressions).
    // False when the template has no memo of that name.
    bool setTitle(const QString& text, const QString& objectName = QStringLiteral("Title"));

    // Script functions: the declaration gives the name; calls go to the user-function handler.
    void addFunction(const QString& declaration, const QString& category = QString(), const QString& description = QString());
    void setUserFunctionHandler(UserFunction handler) { userFunction_ = std::move(handler); }
    const expr::FunctionRegistry& functions() const { return functions_; }

    // Data link i (1..5) is "frxDBDataset<i>". The source is not owned; nullptr unbinds.
    void setDataLink(int index, const IDataSource* source);
    void setDataLink(int index, std::nullptr_t) { setDataLink(index, static_cast<const IDataSource*>(nullptr)); }
    // The same over one of the in-memory tables (FDM_Print1..5); the table is not owned.
    void setDataLink(int index, const vrn::MemTable* table);
    // The same over rows held packed (a long job's labels); the rows are not owned.
    void setDataLink(int index, const vrn::PackedRows* rows);
    const IDataSource* dataLink(int index) const;
    const IDataSource* dataLinkByName(const QString& name) const;  // case-insensitive

    // Lays the report out; true when at least one page came out.
    bool prepareReport(bool clearLastReport = true);
    // Prepares, then shows the modal preview; printed gets the pages printed from it.
    bool showReport(bool clearLastReport = true, int* printed = nullptr);
    // Prints the prepared pages (prepares first when there are none) without a dialog.
    bool print();
    // The report laid out page by page on each run, nothing kept (printing and
    // export of long jobs); the clock is fixed when it is made, so every run
    // gives the same pages. The report must outlive it.
    PageStream pageStream();
    // Direct print without a dialog, page by page: no prepared report is held.
    // The pages printed; 0 when none came out or printing failed.
    int printPageByPage();
    // Opens the designer installed by setDesignerHook on the loaded template;
    // without one it opens nothing and returns false. True when the template was saved.
    bool designReport(bool modal = true);
    using DesignerHook = std::function<bool(FrxReport& report, bool modal)>;
    // Widgets live outside the engine: the designer library installs itself here.
    static void setDesignerHook(DesignerHook hook);
    // The file last given to loadFromFile (the designer saves there).
    QString fileName() const { return fileName_; }
    // A line the designer and the preview show above the template (why its data
    // is missing); empty for none. Cleared by a load.
    void setNotice(const QString& text) { notice_ = text; }
    QString notice() const { return notice_; }

    const PreparedReport& preparedReport() const { return prepared_; }
    QStringList lastWarnings() const { return warnings_; }

    void setOutput(std::shared_ptr<IReportOutput> out) { output_ = std::move(out); }
    // PrintOptions.ShowDialog; direct printing always switches it off.
    bool showDialog() const;
    void setShowDialog(bool on);
    void setNow(const QDateTime& now) { now_ = now; }   // tests: a fixed clock
    // Loader for picture data Qt cannot read itself (the program's JPEG 2000 loader).
    void setImageDecoder(std::function<QImage(const QByteArray&)> d) { imageDecoder_ = std::move(d); }

    // The report laid out again with the given pages' paper, orientation and
    // margins in place of the template's (which stays as it is); the prepared
    // report above is left alone, and no warning is repeated.
    PreparedReport relayout(const PageSetups& setups) const;

private:
    PrepareOptions prepareOptions() const;
    void ownDataLink(int index, std::unique_ptr<IDataSource> source);
    Report report_;
    QString fileName_;
    QString notice_;
    expr::FunctionRegistry functions_;
    UserFunction userFunction_;
    std::array<const IDataSource*, kDataLinks> links_{};
    std::array<std::unique_ptr<IDataSource>, kDataLinks> tableLinks_;   // sources made here
    PreparedReport prepared_;
    bool havePrepared_ = false;
    QStringList warnings_;
    std::shared_ptr<IReportOutput> output_;
    QDateTime now_;
    std::function<QImage(const QByteArray&)> imageDecoder_;
    int showDialog_ = -1;   // -1: as the template says
};

} // namespace report
