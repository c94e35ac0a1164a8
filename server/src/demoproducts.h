#pragma once
// Generated products for the demo account set: enough of them to page through
// and measure (vrnsrv --demo-products N).

#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

// Adds generated products until the account set holds at least n products:
// names, codes, valid and unique EAN-13 barcodes, categories and dictionary
// references spread over what the account set has. Returns how many it added,
// -1 on failure (error says why; nothing is added then).
int fillDemoProducts(sqlite3* db, int n, QString* error);

// The EAN-13 check digit of twelve digits.
int ean13CheckDigit(const QString& twelve);

} // namespace vrnsrv
