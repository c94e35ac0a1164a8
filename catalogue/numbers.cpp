#include "numbers.h"

#include "core/settings.h"

vrn::NumberSettings MyGoodsNumberSettings()
{
    const TMySettings s = MySettings();
    vrn::NumberSettings n;
    n.point_qty = s.point_qty;
    n.point_price = s.point_price;
    n.point_weight = s.point_weight;
    n.comma_qty = s.comma_qty;
    n.comma_price = s.comma_price;
    n.comma_weight = s.comma_weight;
    return n;
}
