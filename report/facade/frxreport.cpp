/*
 * Joins a loaded template with its functions, data links and output, and drives the layout.
 * prepareOptions gathers the current settings for each layout run. The result is either kept in
 * prepared_ for preview and print, or produced page by page through pageStream without being
 * stored. Loading a template discards earlier results, while functions, links and output stay in
 * place for the next one.
 */
#include "frxreport.h"

#include "report/fr3/fr3log.h"
#include "report/layout/layoutahead.h"
#include "report/layout/preparer.h"

#include <QRegularExpression>

namespace report {

// Takes its own set of built-ins, so script functions added here do not reach other reports.
FrxReport::FrxReport() : functions_(expr::FunctionRegistry::withBuiltins())
{
    clear();
}

FrxReport::~FrxReport() = default;

// Resets what belongs to one template. The pages and havePrepared_ must go together, or print
// would send out the previous template's pages. Data links, registered functions, the handler, the
// output, the clock and the image decoder are kept.
void FrxReport::clear()
{
    report_.clear();
    fileName_.clear();
    notice_.clear();
    prepared_ = PreparedReport();
    havePrepared_ = false;
    warnings_.clear();
    showDialog_ = -1;
}

bool FrxReport::loadFromFile(const QString& path)
{
    clear();
    // Set after clear, which would wipe it, and kept even if loading fails.
    fileName_ = path;
    return report_.load(path);
}

bool FrxReport::setTitle(const QString& text, const QString& objectName)
{
    auto* memo = dynamic_cast<MemoView*>(report_.findObject(objectName));
    // The cast gives null both for a missing object and for one that is not a memo.
    if (!memo)
        return false;
    memo->setVisible(true);
    // With expressions off, brackets in the title are printed as text. The field binding is
    // removed as well, so the memo holds only the given text. These edits are made in the loaded
    // template and last until the next load or clear.
    memo->setBool(QStringLiteral("AllowExpressions"), false);
    if (!memo->dataField().isEmpty())
        memo->setAttr(QStringLiteral("DataField"), QString());
    memo->setText(text);
    return true;
}

void FrxReport::addFunction(const QString& declaration, const QString& category, const QString& description)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // The name is needed here because the callback passes it to the handler. This pattern is
    // stricter than the registry's: it requires the keyword and an ASCII name.
    const QString name = re.match(declaration).captured(1);
    if (name.isEmpty()) {
        logError(QStringLiteral("script function declaration not understood: %1").arg(declaration));
        return;
    }
    functions_.add(declaration, category, description, [this, name](const QVariantList& args) -> QVariant {
        // The handler is looked up at call time, so it may be set or replaced after the functions
        // are registered. Without one, the call yields an empty value.
        return userFunction_ ? userFunction_(name, args) : QVariant();
    });
}

void FrxReport::setDataLink(int index, const IDataSource* source)
{
    if (index < 1 || index > kDataLinks)
        return;
    links_[size_t(index - 1)] = source;
    // Frees a wrapper made here once its link points elsewhere. The comparison keeps it alive when
    // the caller binds the very source that dataLink returned.
    if (tableLinks_[size_t(index - 1)].get() != source)
        tableLinks_[size_t(index - 1)].reset();
}

void FrxReport::setDataLink(int index, const vrn::MemTable* table)
{
    if (!table)
        setDataLink(index, nullptr);
    else
        ownDataLink(index, std::make_unique<MemTableSource>(QStringLiteral("frxDBDataset%1").arg(index), table));
}

void FrxReport::setDataLink(int index, const vrn::PackedRows* rows)
{
    if (!rows)
        setDataLink(index, nullptr);
    else
        ownDataLink(index, std::make_unique<PackedRowsSource>(QStringLiteral("frxDBDataset%1").arg(index), rows));
}

void FrxReport::ownDataLink(int index, std::unique_ptr<IDataSource> source)
{
    if (index < 1 || index > kDataLinks)
        return;
    // The raw pointer is taken before the move empties source. The object itself stays at the same
    // address, and the link no longer refers to the old wrapper when the next line destroys it.
    links_[size_t(index - 1)] = source.get();
    tableLinks_[size_t(index - 1)] = std::move(source);
}

const IDataSource* FrxReport::dataLink(int index) const
{
    return index >= 1 && index <= kDataLinks ? links_[size_t(index - 1)] : nullptr;
}

const IDataSource* FrxReport::dataLinkByName(const QString& name) const
{
    static const QString prefix = QStringLiteral("frxDBDataset");
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return nullptr;
    bool ok = false;
    // "frxDBDataset3" leaves "3" and finds link 3. A missing or non-numeric ending gives nullptr,
    // and so does a number outside the range, through dataLink.
    const int i = name.mid(prefix.size()).toInt(&ok);
    return ok ? dataLink(i) : nullptr;
}

PrepareOptions FrxReport::prepareOptions() const
{
    PrepareOptions o;
    // The callback and the functions pointer refer to this object, so the options must not outlive
    // it. Links are looked up when the layout asks, not copied now.
    o.source = [this](const QString& n) { return dataLinkByName(n); };
    o.functions = &functions_;
    o.now = now_;
    o.imageDecoder = imageDecoder_;
    return o;
}

bool FrxReport::prepareReport(bool clearLastReport)
{
    Q_UNUSED(clearLastReport);  // pages are never appended to an earlier run
    warnings_.clear();
    prepared_ = ReportPreparer::prepare(report_, prepareOptions(), &warnings_);
    // Set even when no page came out, so print does not repeat a layout that gave nothing.
    havePrepared_ = true;
    return !prepared_.pages.empty();
}

PreparedReport FrxReport::relayout(const PageSetups& setups) const
{
    PrepareOptions o = prepareOptions();
    o.pageSetup = setups;
    o.quiet = true;
    return ReportPreparer::prepare(report_, o);
}

bool FrxReport::showReport(bool clearLastReport, int* printed)
{
    if (printed)
        *printed = 0;
    // The result is ignored on purpose: an empty report is still previewed, with the notice above
    // it. The return value tells whether a preview was shown, not whether anything was printed.
    prepareReport(clearLastReport);
    if (!output_) {
        logError(QStringLiteral("no report output is set: preview not shown"));
        return false;
    }
    const int n = output_->showPreview(prepared_, notice_, [this](const PageSetups& s) { return relayout(s); });
    if (printed)
        *printed = n;
    return true;
}

bool FrxReport::print()
{
    // Pages already prepared are printed as they are. Binding other data does not refresh them, so
    // call prepareReport first after such a change.
    if (!havePrepared_)
        prepareReport();
    if (prepared_.pages.empty())
        return false;
    setShowDialog(false);
    if (!output_) {
        logError(QStringLiteral("no report output is set: nothing printed"));
        return false;
    }
    return output_->print(prepared_);
}

PageStream FrxReport::pageStream()
{
    PrepareOptions o = prepareOptions();
    if (!o.now.isValid())
        o.now = QDateTime::currentDateTime();
    warnings_.clear();
    PageStream s;
    s.info = ReportPreparer::printOptions(report_);
    // The first run reports the warnings; runs after it lay the same pages out again.
    auto runs = std::make_shared<int>(0);
    // The options are copied into the stream, which fixes the clock and the decoder, while data
    // links are still read through this. The run counter is shared, so copies of the stream count
    // together and only the first run fills warnings_.
    s.run = [this, o, runs](const PageSink& sink) {
        const bool first = (*runs)++ == 0;
        return ReportPreparer::prepare(report_, o, sink, nullptr, first ? &warnings_ : nullptr, !first);
    };
    return s;
}

int FrxReport::printPageByPage()
{
    setShowDialog(false);
    if (!output_) {
        logError(QStringLiteral("no report output is set: nothing printed"));
        return 0;
    }
    int pages = 0;
    // A failed job gives 0 even if some pages were counted before it stopped.
    return output_->printStream(layOutAhead(pageStream()), &pages) ? pages : 0;
}

namespace {
// Created on first use, so a library can install its hook during static initialisation, whatever
// the order. There is one hook for all reports.
FrxReport::DesignerHook& designerHook()
{
    static FrxReport::DesignerHook hook;
    return hook;
}
} // namespace

void FrxReport::setDesignerHook(DesignerHook hook) { designerHook() = std::move(hook); }

bool FrxReport::designReport(bool modal)
{
    const DesignerHook& hook = designerHook();
    return hook ? hook(*this, modal) : false;
}

bool FrxReport::showDialog() const
{
    // A negative value defers to the template; 0 and 1 override it until the next clear.
    return showDialog_ < 0 ? report_.boolean(u"PrintOptions.ShowDialog") : showDialog_ == 1;
}

// Kept beside the template, so a later save by the designer does not write it.
void FrxReport::setShowDialog(bool on) { showDialog_ = on ? 1 : 0; }

} // namespace report
