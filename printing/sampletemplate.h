#pragma once
// The default product label, Print_bak/Sample_barcode.fr3: 60 x 40 mm, one
// label a page, bound to data set 1 of the stand-in's PR_Print (产品名称,
// 规格型号, 销售价, 条码, 产品编号, 图片) with a hidden "Title" memo. Written
// with the template writer; the build installs it beside the program.

#include <QString>

namespace report {
class Fr3Document;
}

// The template as a document; printer names a queue ("Default": the system's).
report::Fr3Document MySampleTemplate(const QString& printer = QStringLiteral("Default"), int copies = 1);
// Writes it to path (atomically).
bool MyWriteSampleTemplate(const QString& path, QString* error = nullptr,
                           const QString& printer = QStringLiteral("Default"), int copies = 1);
