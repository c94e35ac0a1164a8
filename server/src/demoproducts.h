#pragma once
// Generated products for the demo account set: enough of them to page through
// and measure (vrnsrv --demo-products N).

#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

// Adds generated products until the account set holds at least n products:
// names, codes, valid and unique EAN-13 barcodes, categories and dictionary
// references spread over what the account set has, a default picture on every
// kDemoPictureEvery-th. Returns how many it added, -1 on failure (error says why;
// nothing is added then).
int fillDemoProducts(sqlite3* db, int n, QString* error);

inline constexpr int kDemoPictureEvery = 40;
// The stored name of a generated product's picture (drawn when first asked for),
// and the product serial a stored name stands for (false for any other name).
QString demoPictureName(qint64 serial);
bool demoPictureSerial(const QString& name, qint64* serial);

// The EAN-13 check digit of twelve digits.
int ean13CheckDigit(const QString& twelve);

} // namespace vrnsrv
