#pragma once
// The product editor's save as a request: an insert of a new product, or an
// update of the changed columns of a loaded one, always stamped.

#include "core/request/savelists.h"

#include <QDate>
#include <QHash>
#include <QString>

namespace vrn {
class MemTable;
}

// What the product editor's controls hold, by column. A column without an entry
// is empty text, Tag 0, number 0 or no date.
struct TMyGoodsEditors {
    QHash<QString, QString> text;  // texts and tablecode, as typed (not trimmed)
    QHash<QString, int> id;        // the lookup editors' Tag
    QHash<QString, double> number; // exact values, whatever the display format shows
    QHash<QString, QDate> date;    // invalid: the editor is empty
    bool stopped = false;          // CheckBox1 (useflag)
};

// The insert (保存新增, and 保存退出 of a new product). With an empty code the code
// column goes last without a value and the server numbers it (billflag 1); the
// duplicate test then names a condition that never matches, so a stored product
// without a code cannot refuse every numbered one.
// Stamped with MyNow() and the logged-in operator.
TMySaveRequest MyGoodsInsert(const TMyGoodsEditors& e);
// The update of the record loaded at opening (row 0 of loaded): the changed columns,
// then the stamps, so it is never empty. Throws std::runtime_error when loaded lacks
// a compared column or recordId is not a stored product (nothing is sent then).
TMySaveRequest MyGoodsUpdate(const TMyGoodsEditors& e, const vrn::MemTable& loaded, int recordId);
