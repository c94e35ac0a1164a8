// The .xlsx reader's scanner over any bytes a workbook's shared strings and
// worksheet parts may hold. Input: shared strings, a NUL byte, the worksheet
// (without a NUL byte both parts are the whole input).
#include "files/xlsxxml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    TMyXlsxContext cx;
    QString error;
    cx.strings = MyXlsxSharedStrings(nul < 0 ? input : input.left(nul), &error);
    cx.xfDate = {0, 1, 2};
    cx.date1904 = size % 2 == 1;
    TMySheet sheet;
    MyXlsxReadSheetXml(nul < 0 ? input : input.mid(nul + 1), cx, &sheet, &error);
    return 0;
}
