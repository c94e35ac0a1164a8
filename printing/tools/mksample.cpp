// Writes the default product label template: vrn_mksample FILE
#include "printing/sampletemplate.h"

#include <QCoreApplication>
#include <cstdio>

// Exit status is 2 for a wrong argument count, 1 when the template can't be written and 0 on
// success, so a calling script can stop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrn_mksample FILE\n");
        return 2;
    }
    QString error;
    if (!MyWriteSampleTemplate(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "vrn_mksample: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
