// Renders the grid and the ribbon offscreen into /tmp for a look by eye.
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/ribbon.h"
#include "platform/widgets/statuspanels.h"
#include "testutil.h"

#include <QMainWindow>
#include <QScrollBar>
#include <QTableView>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace vrn;

static QPixmap dot(QColor c)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(c);
    g.setPen(c.darker());
    g.drawEllipse(2, 2, 12, 12);
    return p;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");

    // ---------------- grid, banded, fixed columns on both sides
    vrntest::TableModel model({"tablecode", "name", "spec", "unit", "price", "qty", "useflag", "printqty", "made", "memo"});
    const char* names[] = {"不锈钢保温杯", "陶瓷马克杯", "玻璃水杯", "儿童吸管杯", "便携咖啡杯", "双层隔热杯", "运动水壶", "茶水分离杯"};
    const char* units[] = {"个", "只", "箱", "套"};
    std::vector<QVector<QVariant>> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({QStringLiteral("SP%1").arg(i + 1, 5, 10, QLatin1Char('0')),
                        QString::fromUtf8(names[i % 8]) + QString::number(i / 8 + 1) + QStringLiteral("号"),
                        QStringLiteral("%1ml").arg(250 + 50 * (i % 7)), QString::fromUtf8(units[i % 4]),
                        QString::number(12.5 + i * 3.75, 'f', 2), 1000 + i * 137, i % 5 == 0, i % 3 == 0 ? 0 : 2,
                        QDate(2023, 9, 1).addDays(i), i % 4 == 0 ? QStringLiteral("备注：新品上市") : QString()});
    model.setRows(rows);

    QWidget win;
    win.resize(980, 560);
    auto* lay = new QVBoxLayout(&win);
    auto* grid = new DataGrid(&win);
    lay->addWidget(grid);
    grid->setModel(&model);
    grid->setViewKind(DataGrid::ViewKind::Banded);
    const GridStyle st = defaultGridStyle();
    grid->setBands({{QStringLiteral("固定"), FixedKind::Left, st.backgroundBand1, true},
                    {QStringLiteral("产品资料"), FixedKind::None, st.backgroundBand2, true},
                    {QStringLiteral("状态"), FixedKind::Right, st.backgroundBand3, true}});
    auto c = [&](const char* f, const char* cap, int w, ColumnKind k, int band, int order) {
        GridColumn g;
        g.field = QString::fromLatin1(f);
        g.caption = QString::fromUtf8(cap);
        g.width = w;
        g.kind = k;
        g.band = band;
        g.order = order;
        if (band != 1) g.headerStyle = st.fixcolBand;
        return g;
    };
    GridColumn price = c("price", "单价", 90, ColumnKind::Number, 1, 3);
    price.numberKind = 1;
    GridColumn qty = c("qty", "数量", 80, ColumnKind::Number, 1, 4);
    qty.numberKind = 0;
    GridColumn state = c("printqty", "打印状态", 90, ColumnKind::Image, 2, 1);
    state.imageItems = {{0, 0, QStringLiteral("待打印")}, {2, 1, QStringLiteral("已打印")}};
    grid->setColumns({c("tablecode", "产品编号", 90, ColumnKind::Text, 0, 0), c("name", "产品名称", 140, ColumnKind::Text, 0, 1),
                      c("spec", "规格", 70, ColumnKind::Text, 1, 0), c("unit", "单位", 50, ColumnKind::Text, 1, 1), price, qty,
                      c("made", "生产日期", 100, ColumnKind::Date, 1, 5), c("memo", "备注", 160, ColumnKind::Text, 1, 6),
                      c("useflag", "停用", 50, ColumnKind::CheckBox, 2, 0), state});
    grid->setImageList({dot(QColor(0xE0, 0x40, 0x40)), dot(QColor(0x40, 0xA0, 0x40))});
    grid->setCurrentRow(2);
    grid->setRowSelected(4, true);
    grid->sortByColumn(model.columnCount() - 6, Qt::DescendingOrder); // price
    win.show();
    app.processEvents();
    win.grab().save(out + "/widgets_grid_banded.png");

    // as the catalogue shows it: band captions hidden, the bands' colours on fixed headers
    grid->setBandHeadersVisible(false);
    grid->mainView()->verticalScrollBar()->setValue(0);
    app.processEvents();
    win.grab().save(out + "/widgets_grid_catalogue.png");
    grid->setBandHeadersVisible(true);

    // the same grid as a plain table, row checks, and an empty one
    grid->setViewKind(DataGrid::ViewKind::Table);
    grid->clearSort();
    grid->setRowCheckBoxes(true);
    grid->setRowSelected(1, true);
    grid->setRowSelected(3, true);
    app.processEvents();
    win.grab().save(out + "/widgets_grid_table.png");
    model.setRows({});
    app.processEvents();
    win.grab().save(out + "/widgets_grid_empty.png");

    // ---------------- ribbon and status bar of a main window
    QMainWindow mw;
    mw.resize(1100, 420);
    auto* central = new QWidget;
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    auto* rb = new Ribbon;
    v->addWidget(rb);
    v->addStretch(1);
    mw.setCentralWidget(central);
    QStyle* s = app.style();
    auto icon = [&](QStyle::StandardPixmap p) { return s->standardIcon(p); };
    RibbonPage* base = rb->addPage(QStringLiteral("基础数据"));
    rb->addPage(QStringLiteral("办公"));
    rb->addPage(QStringLiteral("工具"));
    rb->addPage(QStringLiteral("窗口"));
    rb->addPage(QStringLiteral("帮助"));
    base->addGroup(QStringLiteral("字典"))->addLargeButton("B_B_BaseList", QStringLiteral("系统字典"), icon(QStyle::SP_FileDialogDetailedView));
    RibbonGroup* org = base->addGroup(QStringLiteral("组织"));
    org->addLargeButton("B_B_DepartmentList", QStringLiteral("部门目录"), icon(QStyle::SP_DirIcon));
    org->addLargeButton("B_B_StaffList", QStringLiteral("员工目录"), icon(QStyle::SP_ComputerIcon));
    RibbonGroup* cust = base->addGroup(QStringLiteral("客户"));
    cust->addLargeButton("B_B_CustomerType", QStringLiteral("客户分类"), icon(QStyle::SP_DirClosedIcon));
    cust->addLargeButton("B_B_CustomerList", QStringLiteral("客户目录"), icon(QStyle::SP_FileDialogListView));
    cust->addLargeButton("B_B_CustomerInput", QStringLiteral("导入客户"), icon(QStyle::SP_ArrowDown));
    RibbonGroup* goods = base->addGroup(QStringLiteral("产品"));
    goods->addLargeButton("B_B_GoodsType", QStringLiteral("产品分类"), icon(QStyle::SP_DirOpenIcon));
    goods->addLargeButton("B_B_GoodsList", QStringLiteral("产品目录"), icon(QStyle::SP_FileDialogContentsView));
    auto* imp = new QMenu(rb);
    imp->addAction(QStringLiteral("产品资料"));
    imp->addAction(QStringLiteral("产品图文"));
    goods->addDropDownButton("B_B_InputGoods", QStringLiteral("导入产品"), imp, icon(QStyle::SP_DialogOpenButton));
    RibbonGroup* small = base->addGroup(QStringLiteral("小按钮"));
    small->addSmallButton("S1", QStringLiteral("刷新视图"), icon(QStyle::SP_BrowserReload));
    small->addSmallButton("S2", QStringLiteral("刷新主键值"), icon(QStyle::SP_BrowserReload));
    small->addSmallButton("S3", QStringLiteral("刷新首拼码"), icon(QStyle::SP_BrowserReload));
    small->addSmallButton("S4", QStringLiteral("刷新电脑时间"), icon(QStyle::SP_BrowserReload));
    base->addGroup(QStringLiteral("退出"))->addLargeButton("B_B_Close1", QStringLiteral("退出系统"), icon(QStyle::SP_DialogCloseButton));
    auto* appMenu = new QMenu(rb);
    appMenu->addAction(QStringLiteral("系统设置"));
    rb->setApplicationMenu(appMenu);
    auto* panels = new StatusPanels(mw.statusBar());
    panels->addPanel("p1", QStringLiteral("安装目录：/opt/vrnclient"));
    panels->addPanel("p2", QStringLiteral("今天是：2023-09-01 星期五 农历七月十七"));
    panels->addPanel("p3", QStringLiteral("演示账套"));
    panels->addPanel("p4", QStringLiteral("张三(系统管理员权限)"));
    panels->addPanel("p5", QString());
    panels->setWidthFractions({0.1, 0.3, 0.3, 0.15, 0.15});
    auto* date = new NullableDateEdit(central);
    date->move(20, 160);
    auto* date2 = new NullableDateEdit(central);
    date2->setNullableDate(QDate(2023, 9, 1));
    date2->move(160, 160);
    auto* pop = new PopupEdit(central);
    pop->setText(QStringLiteral("销售部"));
    pop->setGeometry(300, 160, 160, pop->sizeHint().height());
    mw.show();
    app.processEvents();
    mw.grab().save(out + "/widgets_ribbon.png");
    return 0;
}
