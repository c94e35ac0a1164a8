#include "report.h"

#include "../fr3/fr3log.h"
#include "defaults.h"

#include <QRegularExpression>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace report {
namespace {

struct BandName { BandType type; const char* cls; };
const BandName kBands[] = {
    {BandType::ReportTitle, "TfrxReportTitle"}, {BandType::ReportSummary, "TfrxReportSummary"},
    {BandType::PageHeader, "TfrxPageHeader"}, {BandType::PageFooter, "TfrxPageFooter"},
    {BandType::Header, "TfrxHeader"}, {BandType::Footer, "TfrxFooter"},
    {BandType::MasterData, "TfrxMasterData"}, {BandType::DetailData, "TfrxDetailData"},
    {BandType::Child, "TfrxChild"}, {BandType::GroupHeader, "TfrxGroupHeader"}, {BandType::GroupFooter, "TfrxGroupFooter"},
};

QString baseNameOf(const QString& cls)
{
    // TfrxMemoView -> Memo, TfrxMasterData -> MasterData, TfrxBarCodeView -> BarCode
    QString b = cls;
    if (b.startsWith(QLatin1String("Tfrx"))) b = b.mid(4);
    if (b.endsWith(QLatin1String("View"))) b.chop(4);
    return b.isEmpty() ? QStringLiteral("Object") : b;
}

void setGeometryPx(Fr3Node* n, double l, double t, double w, double h)
{
    n->setValue(QStringLiteral("Left"), units::formatNumber(l));
    n->setValue(QStringLiteral("Top"), units::formatNumber(t));
    n->setValue(QStringLiteral("Width"), units::formatNumber(w));
    n->setValue(QStringLiteral("Height"), units::formatNumber(h));
}

Report* reportOf(Element* owner)
{
    if (auto* p = dynamic_cast<ReportPage*>(owner)) return p->report();
    if (auto* b = dynamic_cast<Band*>(owner)) return b->page()->report();
    return nullptr;
}

View* newObject(Element* owner, std::vector<std::unique_ptr<View>>& list, ViewKind kind)
{
    const QString cls = classNameOf(kind);
    if (cls.isEmpty())
        return nullptr;
    Report* r = reportOf(owner);
    Fr3Node* n = owner->node()->addChild(cls);
    n->setValue(QStringLiteral("Name"), r ? r->uniqueName(baseNameOf(cls)) : baseNameOf(cls) + QLatin1Char('1'));
    switch (kind) {
    case ViewKind::Memo:
        setGeometryPx(n, 0, 0, 94.48819, 18.89764);
        n->setValue(r ? r->memoTextAttribute() : QStringLiteral("Text"), QString());
        break;
    case ViewKind::Barcode:
        setGeometryPx(n, 0, 0, 79, 49.13386);
        n->setValue(QStringLiteral("BarType"), QStringLiteral("bcCode128"));
        break;
    case ViewKind::Barcode2D:
        setGeometryPx(n, 0, 0, 84, 84);
        n->setValue(QStringLiteral("BarType"), QStringLiteral("bcCodeQR"));
        break;
    case ViewKind::Line:
        setGeometryPx(n, 0, 0, 94.48819, 0);
        break;
    default:
        setGeometryPx(n, 0, 0, 75.5906, 75.5906);
        break;
    }
    list.push_back(makeView(n, owner));
    return list.back().get();
}

bool dropObject(Element* owner, std::vector<std::unique_ptr<View>>& list, View* v)
{
    auto it = std::find_if(list.begin(), list.end(), [v](const auto& p) { return p.get() == v; });
    if (it == list.end())
        return false;
    Fr3Node* n = v->node();
    list.erase(it);
    owner->node()->removeChild(n);
    return true;
}

} // namespace

BandType bandTypeOf(const QString& c)
{
    for (const BandName& b : kBands)
        if (c.compare(QLatin1String(b.cls), Qt::CaseInsensitive) == 0)
            return b.type;
    return BandType::Unknown;
}

QString classNameOf(BandType t)
{
    for (const BandName& b : kBands)
        if (b.type == t)
            return QString::fromLatin1(b.cls);
    return QString();
}

bool isBandClass(const QString& c) { return defaults::groupOf(c) == QLatin1String("band"); }

std::unique_ptr<View> makeView(Fr3Node* node, Element* owner)
{
    const ViewKind k = viewKindOf(node->tag());
    switch (k) {
    case ViewKind::Memo: return std::make_unique<MemoView>(node, k, owner);
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: return std::make_unique<BarcodeView>(node, k, owner);
    case ViewKind::Picture: return std::make_unique<PictureView>(node, k, owner);
    case ViewKind::Line: return std::make_unique<LineView>(node, k, owner);
    case ViewKind::Shape: return std::make_unique<ShapeView>(node, k, owner);
    case ViewKind::CheckBox: return std::make_unique<CheckBoxView>(node, k, owner);
    case ViewKind::Rich: return std::make_unique<RichView>(node, k, owner);
    case ViewKind::Unknown: break;
    }
    return std::make_unique<View>(node, ViewKind::Unknown, owner);
}

// ---- Band

Band::Band(Fr3Node* node, ReportPage* page) : Element(node), type_(bandTypeOf(node->tag())), page_(page)
{
    for (int i = 0; i < node->childCount(); ++i) {
        Fr3Node* c = node->child(i);
        if (isViewClass(c->tag()))
            objects_.push_back(makeView(c, this));
    }
}

Band::~Band() = default;

QString Band::dataSetName() const
{
    const QString n = attr(u"DataSetName");
    return n.isEmpty() ? attr(u"DataSet") : n;
}

View* Band::addObject(ViewKind kind) { return newObject(this, objects_, kind); }

void Band::setDataSet(const QString& name)
{
    setAttr(QStringLiteral("DataSet"), name);
    setAttr(QStringLiteral("DataSetName"), name);
    if (page_ && page_->report())
        page_->report()->ensureDataset(name);
}
bool Band::removeObject(View* v) { return dropObject(this, objects_, v); }

// ---- ReportPage

ReportPage::ReportPage(Fr3Node* node, Report* report) : Element(node), report_(report)
{
    for (int i = 0; i < node->childCount(); ++i) {
        Fr3Node* c = node->child(i);
        if (isBandClass(c->tag()))
            bands_.push_back(std::make_unique<Band>(c, this));
        else if (isViewClass(c->tag()))
            objects_.push_back(makeView(c, this));
    }
}

ReportPage::~ReportPage() = default;

std::vector<double> ReportPage::columnPositionsMm() const
{
    std::vector<double> out;
    const QStringList lines = attr(u"ColumnPositions.Text").split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (const QString& l : lines) {
        bool ok = false;
        const double v = units::parseNumber(l, 0, &ok);
        if (ok)
            out.push_back(v);
    }
    return out;
}

Band* ReportPage::addBand(BandType type)
{
    const QString cls = classNameOf(type);
    if (cls.isEmpty())
        return nullptr;
    // Put the band below the lowest one, as the designer stacks them.
    double top = 0;
    for (const auto& b : bands_)
        top = std::max(top, b->topPx() + b->number(u"Height") + 3.77953);
    Fr3Node* n = node_->addChild(cls);
    n->setValue(QStringLiteral("Name"), report_->uniqueName(baseNameOf(cls)));
    setGeometryPx(n, 0, top, units::mmToPx(printableWidthMm()), 37.7953);
    if (type == BandType::MasterData || type == BandType::DetailData)
        n->setValue(QStringLiteral("RowCount"), QStringLiteral("0"));
    bands_.push_back(std::make_unique<Band>(n, this));
    return bands_.back().get();
}

void ReportPage::fitBandsToPrintableWidth()
{
    const double width = printableWidthMm();
    for (const auto& b : bands_)
        if (b->columns() <= 1 && std::abs(units::pxToMm(b->number(u"Width")) - width) > 0.005)
            b->setNumber(QStringLiteral("Width"), units::mmToPx(width));
}

bool ReportPage::removeBand(Band* b)
{
    auto it = std::find_if(bands_.begin(), bands_.end(), [b](const auto& p) { return p.get() == b; });
    if (it == bands_.end())
        return false;
    Fr3Node* n = b->node();
    bands_.erase(it);
    node_->removeChild(n);
    return true;
}

View* ReportPage::addObject(ViewKind kind) { return newObject(this, objects_, kind); }
bool ReportPage::removeObject(View* v) { return dropObject(this, objects_, v); }

// ---- Report

Report::Report() : Element(&placeholder_) {}
Report::~Report() = default;

void Report::clear()
{
    pages_.clear();
    doc_.clear();
    node_ = &placeholder_;
}

bool Report::load(const QString& path)
{
    clear();
    const bool ok = doc_.load(path);
    build();
    return ok;
}

bool Report::loadFromData(const QByteArray& bytes, const QString& origin)
{
    clear();
    const bool ok = doc_.loadFromData(bytes, origin);
    build();
    return ok;
}

bool Report::reloadFromData(const QByteArray& bytes, const QString& origin)
{
    quiet_ = true;
    const bool ok = loadFromData(bytes, origin);
    quiet_ = false;
    return ok;
}

void Report::createNew()
{
    clear();
    doc_.createNew();
    build();
}

void Report::build()
{
    pages_.clear();
    Fr3Node* root = doc_.root();
    if (!root) {
        node_ = &placeholder_;
        return;
    }
    node_ = root;
    if (root->tag() != QLatin1String("TfrxReport"))
        logError(QStringLiteral("template root is <%1>, not a report").arg(root->tag()));
    bool dialog = false;
    for (int i = 0; i < root->childCount(); ++i) {
        Fr3Node* c = root->child(i);
        if (c->tag() == QLatin1String("TfrxReportPage"))
            pages_.push_back(std::make_unique<ReportPage>(c, this));
        else if (c->tag() == QLatin1String("TfrxDialogPage"))
            dialog = true;
    }
    if (quiet_)
        return;
    if (dialog)
        logError(QStringLiteral("template has dialog pages; they are kept and not shown"));
    if (!attr(u"ParentReport").isEmpty())
        logError(QStringLiteral("template inherits from %1; only its own content is printed").arg(attr(u"ParentReport")));
    if (hasScriptHandlers())
        logError(QStringLiteral("template has script event handlers; scripts are kept and not run"));
}

bool Report::hasScriptHandlers() const
{
    if (!doc_.root())
        return false;
    std::vector<const Fr3Node*> todo{doc_.root()};
    while (!todo.empty()) {
        const Fr3Node* n = todo.back();
        todo.pop_back();
        if (!Element(const_cast<Fr3Node*>(n)).eventHandlers().isEmpty())
            return true;
        for (int i = 0; i < n->childCount(); ++i)
            todo.push_back(n->child(i));
    }
    return false;
}

bool Report::isDotMatrix() const
{
    const Fr3Node* root = doc_.root();
    if (!root)
        return false;
    if (boolean(u"DotMatrixReport"))
        return true;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->tag() == QLatin1String("TfrxDMPPage"))
            return true;
    return false;
}

QHash<QString, QString> Report::variables() const
{
    QHash<QString, QString> out;
    Fr3Node* vars = doc_.root() ? doc_.root()->firstChild(u"Variables") : nullptr;
    if (!vars)
        return out;
    for (int i = 0; i < vars->childCount(); ++i) {
        const Fr3Node* it = vars->child(i);
        const QString name = it->value(u"Name");
        if (name.isEmpty() || name.startsWith(QLatin1Char(' ')))
            continue;
        out.insert(name, it->value(u"Value"));
    }
    return out;
}

View* Report::findObject(const QString& name) const
{
    for (const auto& p : pages_) {
        for (const auto& v : p->objects())
            if (v->name().compare(name, Qt::CaseInsensitive) == 0)
                return v.get();
        for (const auto& b : p->bands())
            for (const auto& v : b->objects())
                if (v->name().compare(name, Qt::CaseInsensitive) == 0)
                    return v.get();
    }
    return nullptr;
}

Element* Report::findComponent(const QString& name) const
{
    if (View* v = findObject(name))
        return v;
    for (const auto& p : pages_) {
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
        for (const auto& b : p->bands())
            if (b->name().compare(name, Qt::CaseInsensitive) == 0)
                return b.get();
    }
    return nullptr;
}

QString Report::uniqueName(const QString& base) const
{
    QSet<QString> used;
    std::vector<const Fr3Node*> todo;
    if (doc_.root())
        todo.push_back(doc_.root());
    while (!todo.empty()) {
        const Fr3Node* n = todo.back();
        todo.pop_back();
        const QString nm = n->value(u"Name");
        if (!nm.isEmpty())
            used.insert(nm.toLower());
        for (int i = 0; i < n->childCount(); ++i)
            todo.push_back(n->child(i));
    }
    for (int i = 1;; ++i) {
        const QString c = base + QString::number(i);
        if (!used.contains(c.toLower()))
            return c;
    }
}

QString Report::memoTextAttribute() const
{
    for (const auto& p : pages_) {
        auto scan = [](const std::vector<std::unique_ptr<View>>& list) -> QString {
            for (const auto& v : list)
                if (v->kind() == ViewKind::Memo)
                    return static_cast<MemoView*>(v.get())->textAttribute();
            return QString();
        };
        if (QString a = scan(p->objects()); !a.isEmpty())
            return a;
        for (const auto& b : p->bands())
            if (QString a = scan(b->objects()); !a.isEmpty())
                return a;
    }
    return QStringLiteral("Text");
}

ReportPage* Report::addPage()
{
    if (!doc_.root())
        createNew();
    Fr3Node* n = doc_.root()->addChild(QStringLiteral("TfrxReportPage"));
    n->setValue(QStringLiteral("Name"), uniqueName(QStringLiteral("Page")));
    n->setValue(QStringLiteral("PaperWidth"), QStringLiteral("210"));
    n->setValue(QStringLiteral("PaperHeight"), QStringLiteral("297"));
    n->setValue(QStringLiteral("PaperSize"), QStringLiteral("9"));
    pages_.push_back(std::make_unique<ReportPage>(n, this));
    return pages_.back().get();
}

bool Report::removePage(ReportPage* p)
{
    auto it = std::find_if(pages_.begin(), pages_.end(), [p](const auto& x) { return x.get() == p; });
    if (it == pages_.end())
        return false;
    Fr3Node* n = p->node();
    pages_.erase(it);
    doc_.root()->removeChild(n);
    return true;
}

void Report::ensureDataset(const QString& name)
{
    if (!doc_.root() || name.isEmpty())
        return;
    Fr3Node* list = doc_.root()->firstChild(u"Datasets");
    if (!list)
        return;  // older files keep the list in PropData; the engine does not need it
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->value(u"DataSetName").compare(name, Qt::CaseInsensitive) == 0
            || list->child(i)->value(u"DataSet").compare(name, Qt::CaseInsensitive) == 0)
            return;
    Fr3Node* it = list->addChild(QStringLiteral("item"));
    it->setValue(QStringLiteral("DataSet"), name);
    it->setValue(QStringLiteral("DataSetName"), name);
}

} // namespace report
