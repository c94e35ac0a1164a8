// Label templates as they come from the server or a file: the reader and the model built on it.
#include "report/model/report.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    report::Report r;
    if (r.reloadFromData(bytes)) {
        // An untouched template saves byte for byte.
        if (r.toBytes() != bytes) std::abort();
    }
    return 0;
}
