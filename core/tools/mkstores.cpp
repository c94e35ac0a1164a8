// vrn_mkstores DIR: writes the client's local stores that DIR lacks, with their default rows.
#include "localstore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrn_mkstores DIR\n");
        return 2;
    }
    QString error;
    if (!MyCreateStores(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "vrn_mkstores: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
