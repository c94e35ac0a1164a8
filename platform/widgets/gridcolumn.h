#pragma once
// Run-time description of a grid column and of a band (a captioned group of
// columns), as the column configuration produces them.

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

#include "platform/widgets/gridstyle.h"

namespace vrn {

enum class ColumnKind { Text, Number, CheckBox, Image, Picture, Date };

enum class FixedKind { None, Left, Right };

// A value of a picture-list column: the image shown for the value and its text.
struct ImageItem {
    QVariant value;
    int image = -1;
    QString description;
};

struct GridColumn {
    QString field;           // model column it shows (matched against the header, case-insensitive)
    QString caption;         // header text; empty: the field name
    int width = 100;
    bool visible = true;
    int order = 0;           // position among the columns of its band (stable sort by it)
    FixedKind fixed = FixedKind::None;
    ColumnKind kind = ColumnKind::Text;
    QString displayFormat;   // number/date pattern; number: formatFloat pattern
    int numberKind = -1;     // >= 0: the account-set format of that kind (MyNumberFormat) instead of displayFormat
    int decimals = -1;       // number columns without a pattern: fixed decimals (-1: as the model gives)
    bool readOnly = true;
    int band = -1;           // index into the grid's bands (banded view); -1: by the fixed kind
    QList<ImageItem> imageItems; // picture list: value -> image and text; empty: the value is the image index
    bool showDescription = true; // picture list: text beside the image
    std::optional<CellStyle> headerStyle; // e.g. fixed columns of the catalogue
    Qt::Alignment alignment = {}; // {}: numbers right, check boxes/images centred, others left
};

struct GridBand {
    QString caption;
    FixedKind fixed = FixedKind::None;
    std::optional<CellStyle> style; // header background of the band caption
    bool visible = true;
};

// Column kind of a configured editor kind (d_colproperties 0-9).
inline ColumnKind columnKindFromProperties(int kind)
{
    switch (kind) {
    case 1: return ColumnKind::Picture;
    case 2: return ColumnKind::CheckBox;
    case 3: return ColumnKind::Image;
    case 4: case 7: case 9: return ColumnKind::Number;
    case 6: return ColumnKind::Date;
    default: return ColumnKind::Text;
    }
}

} // namespace vrn
