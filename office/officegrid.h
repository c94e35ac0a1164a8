#pragma once
// Grid columns of the office windows: one column by field, caption, width and
// order; the five columns of both log windows and the bill-source images of
// their 类型 column (0 电脑端, 1 手机端).

#include "platform/widgets/gridcolumn.h"

#include <QList>
#include <QPixmap>

vrn::GridColumn MyOfficeColumn(const char* field, const char* caption, int width, int order, bool readOnly = true,
                               vrn::ColumnKind kind = vrn::ColumnKind::Text);
QList<vrn::GridColumn> MyLogColumns();
QList<QPixmap> MyBillSourceImages();
