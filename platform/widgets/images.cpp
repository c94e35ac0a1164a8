#include "images.h"

#include <QPainter>
#include <QPixmap>

#include <iterator>

namespace {
QIcon drawn(const std::function<void(QPainter&)>& paint)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pm);
}

QIcon folder(const QColor& c)
{
    return drawn([c](QPainter& p) {
        p.setPen(c.darker(140));
        p.setBrush(c);
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 6, 2));
    });
}

QIcon dot(const QColor& c, const QString& mark)
{
    return drawn([c, mark](QPainter& p) {
        p.setPen(c.darker(140));
        p.setBrush(c);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, mark);
    });
}
}

const QVector<QIcon>& MyImages::tree()
{
    static const QVector<QIcon> list = {folder(QColor(0xE8, 0xC5, 0x5A)), folder(QColor(0x4E, 0x9B, 0xE0))};
    return list;
}

const QVector<QIcon>& MyImages::toolbar()
{
    static const QVector<QIcon> list = [] {
        QVector<QIcon> l;
        const QColor plain(0x9D, 0xB7, 0xD5);
        for (int i = 0; i < 9; ++i)
            l << dot(plain, QString::number(i + 1));
        l << dot(QColor(0x99, 0x99, 0x99), QStringLiteral("…"));  // 9 waiting
        l << dot(QColor(0x3C, 0xA0, 0x4A), QStringLiteral("✓"));  // 10 done
        l << dot(QColor(0xD0, 0x3A, 0x2F), QStringLiteral("✗"));  // 11 failed
        return l;
    }();
    return list;
}

QIcon MyImages::rowState(int state)
{
    if (state < 0 || state > 2)
        return {};
    return toolbar().value(kMyRowWaitingImage + state);
}

QIcon MyImages::application()
{
    static const QIcon icon = [] {
        QIcon i;
        static const int bars[] = {2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2};  // widths in modules, bar and gap alternate
        for (int size : {16, 32, 64}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2F, 0x6E, 0xBA));
            p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::white);
            const double module = size * 0.7 / 21.0;
            double x = size * 0.15;
            for (int k = 0; k < int(std::size(bars)); ++k) {
                if (k % 2 == 0)
                    p.drawRect(QRectF(x, size * 0.2, bars[k] * module, size * 0.6));
                x += bars[k] * module;
            }
            p.end();
            i.addPixmap(pm);
        }
        return i;
    }();
    return icon;
}
