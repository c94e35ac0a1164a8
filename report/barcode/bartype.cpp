// Template barcode types -> zint symbologies and the data bytes they need.

#include "report/barcode/barcode.h"

#include <zint.h>

#include <QHash>
#include <QStringEncoder>

namespace report {

namespace {

// Each rule selects the switch branch in barcodeSpecFor that checks and pads the value and sets
// zint's options for it.
enum class Rule {
    Plain,      // text as UTF-8, zint converts (UNICODE_MODE)
    Ean13, Ean8, UpcA, UpcE0, UpcE1, Supp2, Supp5, Itf14,
    Gs1,        // GS1-128
    Code39,     // check character on request
    Check,      // option_2 = 1 adds the check digit on request
    Msi, Code11,
    Matrix,     // 2D: bytes as they are (DATA_MODE)
};

// quiet is the quiet zone in modules that applies while BarcodeOptions::quietZone is negative.
struct Mapping { int symbology; Rule rule; int quiet; };

// The keys are stored in lower case, so a lookup has to trim and lower the type first, as
// isSupportedBarType and barcodeSpecFor do; a key added here with a capital would never match.
const QHash<QString, Mapping>& table()
{
    static const QHash<QString, Mapping> t = {
        {QStringLiteral("bccode128"), {BARCODE_CODE128, Rule::Plain, 10}},
        {QStringLiteral("bccode128a"), {BARCODE_CODE128, Rule::Plain, 10}}, // zint picks subsets itself
        {QStringLiteral("bccode128b"), {BARCODE_CODE128B, Rule::Plain, 10}},
        {QStringLiteral("bccode128c"), {BARCODE_CODE128, Rule::Plain, 10}},
        {QStringLiteral("bccodeean128"), {BARCODE_GS1_128, Rule::Gs1, 10}},
        {QStringLiteral("bccodeean128a"), {BARCODE_GS1_128, Rule::Gs1, 10}},
        {QStringLiteral("bccodeean128b"), {BARCODE_GS1_128, Rule::Gs1, 10}},
        {QStringLiteral("bccodeean128c"), {BARCODE_GS1_128, Rule::Gs1, 10}},
        {QStringLiteral("bcgs1code128"), {BARCODE_GS1_128, Rule::Gs1, 10}},
        {QStringLiteral("bccodeean13"), {BARCODE_EANX, Rule::Ean13, 11}},
        {QStringLiteral("bccodeean8"), {BARCODE_EANX, Rule::Ean8, 7}},
        {QStringLiteral("bccodeupc_a"), {BARCODE_UPCA, Rule::UpcA, 9}},
        {QStringLiteral("bccodeupc_e0"), {BARCODE_UPCE, Rule::UpcE0, 9}},
        {QStringLiteral("bccodeupc_e1"), {BARCODE_UPCE, Rule::UpcE1, 9}},
        {QStringLiteral("bccodeupc_supp2"), {BARCODE_EANX, Rule::Supp2, 7}},
        {QStringLiteral("bccodeupc_supp5"), {BARCODE_EANX, Rule::Supp5, 7}},
        {QStringLiteral("bccode39"), {BARCODE_CODE39, Rule::Code39, 10}},
        {QStringLiteral("bccode39extended"), {BARCODE_EXCODE39, Rule::Code39, 10}},
        {QStringLiteral("bccode93"), {BARCODE_CODE93, Rule::Plain, 10}},
        {QStringLiteral("bccode93extended"), {BARCODE_CODE93, Rule::Plain, 10}},
        {QStringLiteral("bccode_2_5_interleaved"), {BARCODE_C25INTER, Rule::Check, 10}},
        {QStringLiteral("bccode_2_5_industrial"), {BARCODE_C25IND, Rule::Check, 10}},
        {QStringLiteral("bccode_2_5_matrix"), {BARCODE_C25STANDARD, Rule::Check, 10}},
        {QStringLiteral("bccode_itf_14"), {BARCODE_ITF14, Rule::Itf14, 0}},
        {QStringLiteral("bccodecodabar"), {BARCODE_CODABAR, Rule::Check, 10}},
        {QStringLiteral("bccodemsi"), {BARCODE_MSI_PLESSEY, Rule::Msi, 10}},
        {QStringLiteral("bccode11"), {BARCODE_CODE11, Rule::Code11, 10}},
        {QStringLiteral("bccodeplessey"), {BARCODE_PLESSEY, Rule::Plain, 10}},
        {QStringLiteral("bcpharmacode"), {BARCODE_PHARMA, Rule::Plain, 6}},
        {QStringLiteral("bccodepostnet"), {BARCODE_POSTNET, Rule::Plain, 4}},
        {QStringLiteral("bccodeuspsintelligentmail"), {BARCODE_USPS_IMAIL, Rule::Plain, 4}},
        {QStringLiteral("bcdeutsche_post_identcode"), {BARCODE_DPIDENT, Rule::Plain, 10}},
        {QStringLiteral("bcdeutsche_post_leitcode"), {BARCODE_DPLEIT, Rule::Plain, 10}},
        {QStringLiteral("bccodeqr"), {BARCODE_QRCODE, Rule::Matrix, 4}},
        {QStringLiteral("bccodedatamatrix"), {BARCODE_DATAMATRIX, Rule::Matrix, 1}},
        {QStringLiteral("bccodepdf417"), {BARCODE_PDF417, Rule::Matrix, 2}},
        {QStringLiteral("bccodeaztec"), {BARCODE_AZTEC, Rule::Matrix, 1}},
        {QStringLiteral("bccodemaxicode"), {BARCODE_MAXICODE, Rule::Matrix, 1}},
    };
    return t;
}

// False for an empty string, so the numeric rules refuse an empty value instead of padding it to
// all zeros.
bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// Fixed-length numeric codes: with a check digit asked for, a full-length value
// loses its last digit and zint computes it again; short values are padded.
QString fixedDigits(const QString& v, int bodyLen, bool calc, const QString& what, QString& error)
{
    // A failing value is returned as it came and only error tells the caller about it.
    if (!allDigits(v)) {
        error = QStringLiteral("%1 只能包含数字").arg(what);
        return v;
    }
    if (v.size() > bodyLen + 1) {
        error = QStringLiteral("%1 最多 %2 位数字").arg(what).arg(bodyLen + 1);
        return v;
    }
    // With bodyLen 12 and calc set, "6901234567892" becomes "690123456789" and the check digit is
    // left to zint; without calc all 13 digits go on unchanged.
    if (v.size() == bodyLen + 1)
        return calc ? v.left(bodyLen) : v;
    // Padding goes on the left: with bodyLen 7, "123" becomes "0000123". A value of exactly
    // bodyLen digits passes unchanged, whatever calc says.
    return v.rightJustified(bodyLen, u'0');
}

QByteArray matrixBytes(const QString& v, const BarcodeOptions& o)
{
    // The code page wins over the encoding option, which is then not looked at.
    if (o.codePage == 936) {
        QStringEncoder enc("GB18030");
        // Qt may be built without a GB18030 converter; the value then falls through to the
        // encoding option below.
        if (enc.isValid())
            return enc.encode(v);
    }
    const QString e = o.encoding.toLower();
    // Only suits values within Latin-1, as other characters have no byte there.
    if (e == u"qriso88591")
        return v.toLatin1();
    if (e == u"qrutf8bom")
        return QByteArray("\xEF\xBB\xBF") + v.toUtf8();
    // The default for qrAuto, qrUTF8NoBOM, an empty option and any name not tested above.
    return v.toUtf8();
}

// Gives zint's QR numbering, 1 to 4 for L, M, Q and H. An empty or unknown level counts as L.
int errorLevel(const QString& level)
{
    const QString l = level.toLower();
    if (l == u"ecm") return 2;
    if (l == u"ecq") return 3;
    if (l == u"ech") return 4;
    return 1;
}

} // namespace

bool isSupportedBarType(const QString& barType) { return table().contains(barType.trimmed().toLower()); }

std::vector<QString> supportedBarTypes()
{
    std::vector<QString> out;
    // A QHash iterates in no defined order, so the keys are sorted to give callers a stable list.
    // They come out in lower case.
    for (auto it = table().begin(); it != table().end(); ++it)
        out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

PreparedBarcode barcodeSpecFor(const QString& barType, const QString& value, bool calc, const BarcodeOptions& o)
{
    PreparedBarcode b;
    b.showText = o.showText;
    b.font = o.font;
    b.barColor = o.barColor;
    b.background = o.background;
    b.rotation = o.rotation;
    b.hAlign = o.hAlign;
    b.autoSize = o.autoSize;
    // Zoom is in pixels of 1/96 inch: zoom 1 gives 25.4 / 96 = 0.2646 mm per module. The lower
    // limit of 0.01 keeps a zero or negative zoom from producing a module without width.
    b.moduleMm = o.autoSize ? std::max(0.01, o.zoom) * 25.4 / 96.0 : 0;
    b.humanText = value;

    const auto it = table().find(barType.trimmed().toLower());
    if (it == table().end()) {
        b.error = QStringLiteral("不支持的条码类型 %1").arg(barType);
        return b;
    }
    const Mapping m = *it;
    b.zintSymbology = m.symbology;
    // Zero is a real request for no quiet zone, so only a negative value falls back to the type's
    // own.
    b.quietZoneModules = o.quietZone >= 0 ? o.quietZone : m.quiet;
    // Replaces the width set above for 2D codes: pixelSize 3 at zoom 2 gives 6 px, which is 1.5875
    // mm per module.
    if (m.rule == Rule::Matrix && o.autoSize && o.pixelSize > 0)
        b.moduleMm = o.pixelSize * std::max(0.01, o.zoom) * 25.4 / 96.0;
    b.inputMode = UNICODE_MODE;
    // Spaces around a 2D value are part of its data and stay; for linear codes they are dropped
    // before the length checks. humanText keeps the untrimmed value in both cases.
    const QString v = m.rule == Rule::Matrix ? value : value.trimmed();
    QString data = v;
    QString err;
    // The branches report failures through err, which is copied into b.error after the switch; the
    // Matrix branch returns on its own.
    switch (m.rule) {
    case Rule::Ean13: data = fixedDigits(v, 12, calc, QStringLiteral("EAN-13"), err); break;
    case Rule::Ean8: data = fixedDigits(v, 7, calc, QStringLiteral("EAN-8"), err); break;
    case Rule::UpcA: data = fixedDigits(v, 11, calc, QStringLiteral("UPC-A"), err); break;
    case Rule::Itf14: data = fixedDigits(v, 13, calc, QStringLiteral("ITF-14"), err); break;
    case Rule::UpcE0:
    case Rule::UpcE1:
        // UPC-E takes a number system digit, six digits and a check digit. Up to six digits get
        // the first one from the type, so "1234" becomes "0001234" for UpcE0 and "1001234" for
        // UpcE1. Seven digits pass unchanged, and eight lose the last one when calc is set.
        if (!allDigits(v) || v.size() > 8) {
            err = QStringLiteral("UPC-E 只能包含最多 8 位数字");
        } else if (v.size() == 8) {
            data = calc ? v.left(7) : v;
        } else if (v.size() <= 6) {
            data = (m.rule == Rule::UpcE1 ? u'1' : u'0') + v.rightJustified(6, u'0');
        }
        break;
    case Rule::Supp2:
    case Rule::Supp5: {
        // Short add-ons are padded on the left, so "5" becomes "05" as a two-digit one.
        const int n = m.rule == Rule::Supp2 ? 2 : 5;
        if (!allDigits(v) || v.size() > n)
            err = QStringLiteral("附加码只能包含最多 %1 位数字").arg(n);
        else
            data = v.rightJustified(n, u'0');
        break;
    }
    case Rule::Gs1:
        // Values in round or square brackets go on as written, the round ones with a flag that
        // tells zint so. Raw digits get brackets around the first two: "10ABC" becomes "[10]ABC".
        // An identifier may be longer than two digits, and the split would then fail zint's
        // content check, which is off for this form.
        b.inputMode = GS1_MODE;
        if (v.startsWith(u'('))
            b.inputMode |= GS1PARENS_MODE;
        else if (!v.startsWith(u'[')) {
            // Raw AI digits without brackets: FNC1 followed by the data as is.
            if (v.size() >= 2 && v[0].isDigit() && v[1].isDigit())
                data = u'[' + v.left(2) + u']' + v.mid(2);
            else
                err = QStringLiteral("GS1-128 数据应以应用标识符开头");
            b.inputMode |= GS1NOCHECK_MODE;
        }
        break;
    case Rule::Code39:
    case Rule::Check:
        b.option2 = calc ? 1 : 0;
        break;
    case Rule::Msi:
        b.option2 = calc ? 1 : 0; // modulo 10
        break;
    case Rule::Code11:
        b.option2 = calc ? 1 : 2; // one check digit or none
        break;
    case Rule::Matrix:
        b.inputMode = DATA_MODE; // bytes as given, no ECI: what phone scanners read
        if (m.symbology == BARCODE_QRCODE)
            b.option1 = errorLevel(o.errorLevel);
        b.data = matrixBytes(v, o);
        b.humanText = value;
        if (b.data.isEmpty())
            b.error = QStringLiteral("条码内容为空");
        // Returns before the common tail, which would overwrite the GB18030 or Latin-1 bytes with
        // UTF-8.
        return b;
    case Rule::Plain:
        break;
    }
    // The digit rules and GS1 have already refused an empty value through err, so the second test
    // serves the Plain, Code39, Check, Msi and Code11 rules. data is filled in even when there is
    // an error.
    if (!err.isEmpty())
        b.error = err;
    else if (data.isEmpty())
        b.error = QStringLiteral("条码内容为空");
    b.data = data.toUtf8();
    return b;
}

} // namespace report
