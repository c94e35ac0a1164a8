#pragma once
// From the values of one column configuration row to a grid column, and the
// three bands of a configured banded grid (left fixed, scrolling, right fixed).

#include <QList>
#include <QString>

#include "platform/widgets/gridcolumn.h"
#include "platform/widgets/numberformat.h"

namespace vrn {

struct ColumnConfigValues {
    QString s_truecolname;
    QString m_colcaption;
    int m_colwidth = 100;
    int m_colno = 0;
    bool m_showflag = true;
    bool m_colfixleft = false;
    bool m_colfixright = false;
    int d_colproperties = 0;
    int d_decimalplaces = -1;
    bool d_readonly = true;
    QString d_coldisplayformat;
};

// Bands 0 (left, Style_Background_Band1), 1 (Style_Background_Band2), 2 (right,
// Style_Background_Band3), captions empty.
QList<GridBand> configuredBands(const GridStyle& style);

// The column: left fixing wins over right; fixed columns get the fixed-column
// header style; currency columns (kind 4) take the configured display format
// through MyColumnDisplayFormat and their decimal places; "printqty" as a picture
// list shows "待打印" for 0.
GridColumn gridColumnFromConfig(const ColumnConfigValues& v, const NumberSettings& settings, const GridStyle& style);

} // namespace vrn
