#pragma once
// The one table of values that templates leave out because they are the
// defaults. Wrong entries give wrong labels: change with care, test on files.

#include <QString>
#include <QStringView>

namespace report::defaults {

// Group of a class for the table: "report", "page", "band", "view".
QString groupOf(const QString& className);
// Default for `attr` of an element of `className`: the class row, then its
// group, then the rows common to all. Null when the table has none.
QString value(const QString& className, QStringView attr);

} // namespace report::defaults
