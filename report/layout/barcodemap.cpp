/*
 * Translates a template's bar type name and checksum flag into the symbology and options given to
 * zint, adapts the data to them, and turns a QR error level name into a number. The functions keep
 * no state and do not call one another, so a caller passes the same type and flag to the mapping
 * and to the data step.
 */
#include "barcodemap.h"

#include <zint.h>

#include <QHash>

namespace report {

// An unknown name matches no row, so symbology stays 0, the switch below takes its default branch
// and the untouched mapping is returned.
BarcodeMapping mapBarType(const QString& t, bool calc)
{
    struct Row { const char* name; int sym; bool twoD; };
    // Several names may share a symbology: bcCode128, bcCode128A and bcCode128C all give
    // BARCODE_CODE128, where zint picks the code sets itself.
    static const Row rows[] = {
        {"bcCode128", BARCODE_CODE128, false}, {"bcCode128A", BARCODE_CODE128, false},
        {"bcCode128B", BARCODE_CODE128B, false}, {"bcCode128C", BARCODE_CODE128, false},
        {"bcCodeEAN128", BARCODE_GS1_128, false}, {"bcCodeEAN128A", BARCODE_GS1_128, false},
        {"bcCodeEAN128B", BARCODE_GS1_128, false}, {"bcCodeEAN128C", BARCODE_GS1_128, false},
        {"bcGS1Code128", BARCODE_GS1_128, false},
        {"bcCodeEAN13", BARCODE_EANX, false}, {"bcCodeEAN8", BARCODE_EANX, false},
        {"bcCodeUPC_A", BARCODE_UPCA, false}, {"bcCodeUPC_E0", BARCODE_UPCE, false}, {"bcCodeUPC_E1", BARCODE_UPCE, false},
        {"bcCodeUPC_Supp2", BARCODE_EANX, false}, {"bcCodeUPC_Supp5", BARCODE_EANX, false},
        {"bcCode39", BARCODE_CODE39, false}, {"bcCode39Extended", BARCODE_EXCODE39, false},
        {"bcCode93", BARCODE_CODE93, false}, {"bcCode93Extended", BARCODE_CODE93, false},
        {"bcCode_2_5_interleaved", BARCODE_C25INTER, false}, {"bcCode_2_5_industrial", BARCODE_C25IND, false},
        {"bcCode_2_5_matrix", BARCODE_C25STANDARD, false}, {"bcCode_ITF_14", BARCODE_ITF14, false},
        {"bcCodeCodabar", BARCODE_CODABAR, false}, {"bcCodeMSI", BARCODE_MSI_PLESSEY, false},
        {"bcCode11", BARCODE_CODE11, false}, {"bcCodePlessey", BARCODE_PLESSEY, false},
        {"bcPharmacode", BARCODE_PHARMA, false},
        {"bcCodePostNet", BARCODE_POSTNET, false}, {"bcCodeUSPSIntelligentMail", BARCODE_USPS_IMAIL, false},
        {"bcDeutsche_Post_Identcode", BARCODE_DPIDENT, false}, {"bcDeutsche_Post_Leitcode", BARCODE_DPLEIT, false},
        {"bcCodeQR", BARCODE_QRCODE, true}, {"bcCodeDataMatrix", BARCODE_DATAMATRIX, true},
        {"bcCodePDF417", BARCODE_PDF417, true}, {"bcCodeAztec", BARCODE_AZTEC, true}, {"bcCodeMaxiCode", BARCODE_MAXICODE, true},
    };
    BarcodeMapping m;
    for (const Row& r : rows) {
        if (t.compare(QLatin1String(r.name), Qt::CaseInsensitive) != 0)
            continue;
        m.symbology = r.sym;
        m.twoD = r.twoD;
        break;
    }
    // Options follow the symbology, not the name, so aliases get the same ones: bcCodeEAN128A and
    // bcGS1Code128 both end in GS1_MODE.
    switch (m.symbology) {
    case BARCODE_GS1_128:
        m.inputMode = GS1_MODE;
        break;
    case BARCODE_CODE39:
    case BARCODE_EXCODE39:
    case BARCODE_C25INTER:
    case BARCODE_C25IND:
    case BARCODE_C25STANDARD:
        // In these symbologies 1 asks zint to add the check digit; 0 equals the field's default.
        m.option2 = calc ? 1 : 0;
        break;
    case BARCODE_MSI_PLESSEY:
        m.option2 = calc ? 1 : 0;   // mod 10
        break;
    default:
        break;
    }
    return m;
}

QString normaliseBarcodeData(const QString& t, const QString& data, bool calc)
{
    QString d = data;
    auto allDigits = [](const QString& s) {
        for (QChar c : s)
            if (!c.isDigit())
                return false;
        // The loop finds nothing wrong with an empty string, so it is ruled out here.
        return !s.isEmpty();
    };
    // Only a full-length number is shortened: for bcCodeEAN13, 4006381333931 becomes 400638133393,
    // while twelve digits pass unchanged. Data with any other character, such as a '+' before an
    // add-on, is left alone too.
    if (calc && allDigits(d)) {
        // The engine recomputes the check digit: a given one is dropped.
        if (t == QLatin1String("bcCodeEAN13") && d.size() == 13) d.chop(1);
        else if (t == QLatin1String("bcCodeEAN8") && d.size() == 8) d.chop(1);
        else if (t == QLatin1String("bcCodeUPC_A") && d.size() == 12) d.chop(1);
    }
    return d;
}

// The comparison is exact; ecL, an empty string and any unknown name all give 1, the lowest level.
int qrErrorLevel(const QString& ec)
{
    if (ec == QLatin1String("ecM")) return 2;
    if (ec == QLatin1String("ecQ")) return 3;
    if (ec == QLatin1String("ecH")) return 4;
    return 1;
}

} // namespace report
