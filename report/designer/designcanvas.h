#pragma once
// One report page in the designer: paper at true scale, rulers, grid, band
// strips and objects; mouse and keyboard editing go to the window.

#include "designrender.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace report {

class Band;
class DesignerWindow;
class ReportPage;
class View;

class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCaptionPx = 18;       // band title strip above each band, same at every zoom
    static constexpr int kBandGapPx = 6;
    static constexpr int kRuler = 22;           // ruler thickness, px

    DesignCanvas(DesignerWindow* window, int pageIndex, QWidget* parent = nullptr);
    ReportPage* page() const;
    int pageIndex() const { return pageIndex_; }

    struct Strip {
        Band* band = nullptr;
        QRectF captionMm, bodyMm;   // page millimetres
    };
    std::vector<Strip> strips() const;
    // Millimetres from the paper's top-left to widget pixels and back.
    double scale() const;           // px per mm
    QPointF toPx(QPointF mm) const;
    QPointF toMm(QPointF px) const;
    QRectF toPx(const QRectF& mm) const;
    // Where an object sits in page millimetres.
    QRectF objectRectMm(const View* v) const;
    // What the selection frames, its handles and the mouse take for the object:
    // its box, and a barcode's bars and digits where they reach past it.
    QRectF frameRectMm(const View* v) const;
    QPointF ownerOriginMm(const View* v) const;
    Band* bandAt(QPointF mm, QPointF* bandLocalMm = nullptr) const;
    View* objectAt(QPointF mm) const;

    // Drops cached drawings (after every model rebuild).
    void rebuild();
    void updateSize();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    enum class Drag { None, Move, Resize, BandHeight, Rubber };
    QRectF pageExtentMm() const;
    QRectF printableMm() const;
    QRect visibleRect() const;
    const DesignItems& itemsFor(const QString& key, const class Element& owner, double w, double h) const;
    const DesignItems* ownerItems(const View* v) const;
    void paintRulers(QPainter& p);
    int handleAt(QPointF px, QString* viewName) const;
    QRectF resizedRect(const QRectF& r, int handle, QPointF deltaMm, QPointF origin) const;
    double snapMm(double v) const;

    DesignerWindow* window_;
    int pageIndex_;
    mutable QHash<QString, DesignItems> cache_;
    Drag drag_ = Drag::None;
    QPointF pressMm_, currentMm_;
    int handle_ = -1;
    QString dragName_;
    bool pressedOnSelected_ = false;
};

} // namespace report
