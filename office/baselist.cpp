#include "baselist.h"

#include "baseedit.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/rights.h"
#include "core/waitloading.h"
#include "platform/widgets/datagrid.h"

#include <QEvent>
#include <QStyle>
#include <QTreeWidget>

namespace {
std::function<void()> g_closed;
} // namespace

const std::vector<TMyDictionary>& MyDictionaries()
{
    static const std::vector<TMyDictionary> d{
        {"材质列表", "材质", "aa_texture", "textureid"},  {"产地列表", "产地", "aa_parea", "pareaid"},
        {"计量单位", "单位", "aa_unit", "unitid"},        {"品牌列表", "品牌", "aa_brand", "brandid"},
        {"颜色列表", "颜色", "aa_color", "colorid"},      {"等级列表", "等级", "aa_grade", "gradeid"},
        {"尺码列表", "尺码", "aa_size", "sizeid"},        {"成分列表", "成分", "aa_ingredient", "ingredientid"},
        {"标准列表", "标准", "aa_standard", "standardid"}, {"仓库列表", "仓库", "aa_store", "storeid"},
        {"打印通道", "通道", "aa_printway", "printwayid"},
    };
    return d;
}

TFrm_AA_BaseList::TFrm_AA_BaseList(QWidget* owner) : TMyFormDialog(owner)
{
    setObjectName(QStringLiteral("Frm_AA_BaseList"));
    setWindowTitle(QStringLiteral("系统字典"));
    TMyListParams p;
    p.sort = QStringLiteral("defaultflag desc,name asc");
    p.rightRow = 1;
    p.moduleCaption = QStringLiteral("系统字典");
    core = new TMyListCore(this, p);
    core->openEditor = [this](int flag) { openEditor(flag); };

    using vrn::ColumnKind;
    vrn::GridColumn name{QStringLiteral("name"), QStringLiteral("名称"), 168};
    vrn::GridColumn code{QStringLiteral("namecode"), QStringLiteral("助记码"), 120};
    vrn::GridColumn def{QStringLiteral("defaultflag"), QStringLiteral("默认标志"), 90};
    vrn::GridColumn use{QStringLiteral("useflag"), QStringLiteral("停用标志"), 90};
    name.order = 0;
    code.order = 1;
    def.order = 2;
    use.order = 3;
    def.kind = use.kind = ColumnKind::CheckBox;
    core->cxGrid1->setColumns({name, code, def, use});
    core->cxGrid1->installEventFilter(this);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView1->setMinimumWidth(100);
    TreeView1->setFont(core->cxGrid1->gridStyle().font);
    for (const TMyDictionary& d : MyDictionaries())
        TreeView1->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(d.node)}));
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });

    TMyListLayout l;
    l.selector = TreeView1;
    l.selectorWidth = 145;
    l.barAcross = true;
    core->layoutWindow(l);
    resize(598, 544);
}

TFrm_AA_BaseList::~TFrm_AA_BaseList() = default;

bool TFrm_AA_BaseList::eventFilter(QObject* o, QEvent* e)
{
    if (o == core->cxGrid1 && e->type() == QEvent::Resize)
        fitColumns();
    return QDialog::eventFilter(o, e);
}

// The columns fill the grid's width in the proportions of their design widths.
void TFrm_AA_BaseList::fitColumns()
{
    static const int design[] = {168, 120, 90, 90};
    const int avail = core->cxGrid1->width() - 35 - 24 - core->cxGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (avail < 200)
        return;
    QList<vrn::GridColumn> cols = core->cxGrid1->columns();
    if (cols.size() != 4)
        return;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        cols[i].width = i < 3 ? avail * design[i] / 468 : avail - used;
        used += cols[i].width;
    }
    core->cxGrid1->setColumns(cols);
}

void TFrm_AA_BaseList::FormShow()
{
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    TreeView1Click();
}

void TFrm_AA_BaseList::TreeView1Click()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item)
        return;
    core->QueryCondition.clear();
    const QString text = item->text(0);
    for (const TMyDictionary& d : MyDictionaries()) {
        if (text == QString::fromUtf8(d.node)) {
            LookupTable = QString::fromUtf8(d.table);
            LookupKey = QString::fromUtf8(d.key);
            ItemCaption = QString::fromUtf8(d.caption);
        }
    }
    core->P.tablename = core->P.tbname = LookupTable;
    core->P.keyColumn = core->cxGDBTV_M.KeyField = LookupKey;
    core->StartLoad();
}

void TFrm_AA_BaseList::openEditor(int editFlag)
{
    TFrm_AA_BaseEdit1 dialog(this);
    dialog.EditFlag = editFlag;
    dialog.OpenerView = &core->cxGDBTV_M;
    dialog.LookupTable = LookupTable;
    dialog.LookupKey = LookupKey;
    dialog.ItemCaption = ItemCaption;
    dialog.NameColumn = NameColumn;
    dialog.exec();
}

void TFrm_AA_BaseList::done(int r)
{
    core->FDM_Master1.close();
    core->DS_Master1->reset();
    QDialog::done(r);
    Q_EMIT dictionaryClosed();
}

void MySetDictionaryClosedHandler(std::function<void()> handler) { g_closed = std::move(handler); }

bool MyShowBaseList(QWidget* parent)
{
    if (!MyHasRight(QStringLiteral("0100102"))) {
        MyShowInfo(MyRefusalText(TMyRightPath::Staff, QStringLiteral("系统字典"), 2), parent);
        return false;
    }
    {
        TFrm_AA_BaseList w(parent);
        w.exec();
    }
    if (g_closed)
        g_closed();
    return true;
}

void MyRegisterOfficeWindows()
{
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_AA_BaseList"), [](QWidget* parent, const QVariantMap&) -> QWidget* {
        auto* w = new TFrm_AA_BaseList(parent);
        QObject::connect(w, &TFrm_AA_BaseList::dictionaryClosed, w, [] {
            if (g_closed)
                g_closed();
        });
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_AA_BaseEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_AA_BaseEdit1(parent);
        d->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        d->OpenerView = MyArgPointer<TMyGridView>(a, QStringLiteral("OpenerView"));
        d->LookupTable = a.value(QStringLiteral("LookupTable")).toString();
        d->LookupKey = a.value(QStringLiteral("LookupKey")).toString();
        d->ItemCaption = a.value(QStringLiteral("ItemCaption")).toString();
        d->PresetName = a.value(QStringLiteral("PresetName")).toString();
        if (a.contains(QStringLiteral("NameColumn")))
            d->NameColumn = a.value(QStringLiteral("NameColumn")).toString();
        return d;
    });
}
