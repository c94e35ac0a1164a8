#pragma once
// The batch query: a pasted list of values, one a line, compared exactly with one column.

#include <QString>
#include <QStringList>

// 产品编号, 产品名称, 规格型号, 原厂编号, 条码.
QStringList MyBatchQueryItems();
// a.tablecode, a.name, a.goodsmodal, a.providerno, a.barcode; empty for another index.
QString MyBatchQueryColumn(int index);
// " and ( col='v1' or col='v2')" over the non-empty lines (quoted, not trimmed; a
// carriage return before a line break is not part of the value). False, and no
// condition, when no line holds a value: the operator is asked for input rather
// than handed the whole catalogue.
bool MyBatchQueryCondition(int index, const QString& text, QString* condition);
