#include "platform/widgets/columnconfig.h"

namespace vrn {

QList<GridBand> configuredBands(const GridStyle& s)
{
    return {{QString(), FixedKind::Left, s.backgroundBand1, true},
            {QString(), FixedKind::None, s.backgroundBand2, true},
            {QString(), FixedKind::Right, s.backgroundBand3, true}};
}

GridColumn gridColumnFromConfig(const ColumnConfigValues& v, const NumberSettings& settings, const GridStyle& style)
{
    GridColumn c;
    c.field = v.s_truecolname;
    c.caption = v.m_colcaption;
    c.width = v.m_colwidth;
    c.order = v.m_colno;
    c.visible = v.m_showflag;
    c.fixed = v.m_colfixleft ? FixedKind::Left : v.m_colfixright ? FixedKind::Right : FixedKind::None;
    c.band = v.m_colfixleft ? 0 : v.m_colfixright ? 2 : 1;
    if (c.fixed != FixedKind::None) c.headerStyle = style.fixcolBand;
    c.kind = columnKindFromProperties(v.d_colproperties);
    c.readOnly = v.d_readonly;
    if (v.d_colproperties == 4) {
        c.displayFormat = MyColumnDisplayFormat(v.d_coldisplayformat, settings);
        c.numberKind = MyColumnNumberKind(v.d_coldisplayformat);  // follows the grid's settings when they change
        c.decimals = v.d_decimalplaces;
    }
    if (v.d_colproperties == 3 && v.s_truecolname.compare(QLatin1String("printqty"), Qt::CaseInsensitive) == 0)
        c.imageItems = {{0, 0, QStringLiteral("待打印")}};
    return c;
}

} // namespace vrn
