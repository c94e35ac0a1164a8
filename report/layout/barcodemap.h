#pragma once
// BarType names of templates to zint symbologies and options.

#include "prepared.h"

#include <QString>

namespace report {

struct BarcodeMapping {
    int symbology = 0;       // 0: not supported
    int inputMode = 0;
    int option1 = -1, option2 = 0;
    bool twoD = false;
};

// calcCheckSum changes options of the symbologies that have an optional check digit.
BarcodeMapping mapBarType(const QString& barType, bool calcCheckSum);
// Data as the symbology wants it: EAN/UPC with CalcCheckSum drop a given check digit.
QString normaliseBarcodeData(const QString& barType, const QString& data, bool calcCheckSum);
// Error-correction level of a QR code (ecL..ecH) as zint's option_1 (1..4).
int qrErrorLevel(const QString& ecLevel);

} // namespace report
