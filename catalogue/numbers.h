#pragma once
// The number display formats of the catalogue's grids and editors, from the
// account-set settings (decimal places and thousands separators).

#include "platform/widgets/numberformat.h"

vrn::NumberSettings MyGoodsNumberSettings();
