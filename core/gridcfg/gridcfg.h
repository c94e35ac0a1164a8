#pragma once
// Grid column configuration: the operator's own rows on the server
// (aa_stafflvcfg), the defaults in the local store (s_gridcfg), the label
// captions that follow renamed columns, and the two panel helpers.
//
// Every window loads into a table of its own (no shared configuration table),
// so two windows that open together cannot mix their rows.

#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/columnconfig.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;
class TMyActivityIndicator;

inline const QString MyCfgOwnText = QStringLiteral("自定义配置");
inline const QString MyCfgDefaultText = QStringLiteral("默认配置");

// The grid names in use.
inline const QString MyGoodsGridName = QStringLiteral("产品目录主项");
inline const QString MyCompanyGridName = QStringLiteral("客户目录主项");
inline const QString MyStaffGridName = QStringLiteral("员工目录主项");

// One configured column, read from a configuration row.
// One configuration row: the column values the grid builds from, plus the row's owner
// and the caption pair it was made with.
struct GridColumnCfg : vrn::ColumnConfigValues {
    int staffid = 0;
    QString gridname;
    QString s_bycolname;
    QString d_colcaption;
};
GridColumnCfg MyGridColumnCfg(const vrn::MemTable& cfg, int row);

// Server rows of the operator, else the local defaults. Shown only: m_showflag 1,
// by m_colno; otherwise every row, shown ones first. Returns 自定义配置 or 默认配置.
QString MyLoadGridCfg(vrn::MemTable& cfg, vrn::HttpClient& client, const QString& gridName, bool shownOnly);
// The local defaults (any failure leaves the table as far as it got).
void MyLoadLocalGridCfg(vrn::MemTable& cfg, const QString& gridName, bool shownOnly);
// m_colcaption of the table's current row.
QString MyGridCfgCaption(const vrn::MemTable& cfg);

// Label captions: the shown rows of the operator, else every local default row.
void MyLoadLabelCfg(vrn::MemTable& labels, vrn::HttpClient& client, const QString& gridName);
void MyLoadLocalLabelCfg(vrn::MemTable& labels, const QString& gridName);
// "产品名称：" -> "品名：" by the row whose d_colcaption matches; a caption no row
// names keeps its text (a hidden column's label must not go blank).
QString MyLabelCaption(const vrn::MemTable& labels, const QString& caption);
// Renames the plain labels inside the container (depth first) and sizes their font
// by the new caption's length: 9 pt up to 5 characters, 7 for 6, 6 above.
void MyRelabelForm(const vrn::MemTable& labels, QWidget* container);
// The label worker of a window: loads the label captions of gridName on a worker
// thread (busy shown meanwhile) and relabels the containers on the GUI thread,
// then runs done there. Errors leave the captions; nothing runs once owner is gone.
void MyStartLabelCfg(QWidget* owner, const QString& gridName, const QList<QWidget*>& containers,
                     TMyActivityIndicator* busy, std::function<void()> done = {});
// Sets the enabled plain check boxes directly on the panel.
void MySetCheckBoxes(QWidget* panel, bool checked);
