#pragma once
// Hand-built prepared pages and the external tools the tests read output with.

#include "report/layout/prepared.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextLayout>

#include <memory>

namespace testutil {

// Fonts and painting need a GUI application; gtest_main does not make one.
template <class App = QGuiApplication>
inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new App(argc, argv);
}

// Runs a tool, returns stdout (empty if the tool is missing or fails to start).
inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (exitCode) *exitCode = -1;
        return {};
    }
    p.waitForFinished(120000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

inline report::PreparedItem barcodeItem(std::shared_ptr<report::PreparedBarcode> b, QRectF rectMm)
{
    report::PreparedItem it;
    it.kind = report::PreparedItem::Kind::Barcode;
    it.name = QStringLiteral("BarCode1");
    it.rectMm = rectMm;
    it.barcode = std::move(b);
    return it;
}

// A memo laid out the way the layout does it: one line per QTextLayout line.
inline report::PreparedItem textItem(const QString& text, QRectF rectMm, double pointSize = 10,
                                     const QString& family = QStringLiteral("WenQuanYi Micro Hei"), bool bold = false)
{
    report::PreparedItem it;
    it.kind = report::PreparedItem::Kind::Text;
    it.name = QStringLiteral("Memo1");
    it.rectMm = rectMm;
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    it.text.font = f;
    // Lay out at 1200 dpi, store millimetres.
    const double dpi = 1200;
    QFont lf = f;
    lf.setPixelSize(qRound(pointSize * dpi / 72));
    QTextLayout layout(text, lf);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    const double widthPx = (rectMm.width() - 0.5) / 25.4 * dpi;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(widthPx);
        line.setPosition(QPointF(0, y));
        y += line.height();
        report::PreparedTextLine pl;
        pl.text = text.mid(line.textStart(), line.textLength()).trimmed();
        pl.baselineMm = QPointF(0.25, (line.y() + line.ascent()) / dpi * 25.4);
        pl.widthMm = line.naturalTextWidth() / dpi * 25.4;
        it.text.lines.push_back(pl);
    }
    layout.endLayout();
    return it;
}

} // namespace testutil
