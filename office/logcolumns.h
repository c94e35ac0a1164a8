#pragma once
// The five columns both log windows show, and the bill-source images of the
// 类型 column (0 电脑端, 1 手机端).

#include "platform/widgets/gridcolumn.h"

#include <QList>
#include <QPixmap>

QList<vrn::GridColumn> MyLogColumns();
QList<QPixmap> MyBillSourceImages();
