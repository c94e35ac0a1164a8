#pragma once
// Named text panels on a status bar, sized as fractions of the bar's width.

#include <QList>
#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;

namespace vrn {

class StatusPanels : public QObject {
    Q_OBJECT
public:
    explicit StatusPanels(QStatusBar* bar);
    QLabel* addPanel(const QString& name, const QString& text = {});
    QLabel* panel(const QString& name) const;
    void setText(const QString& name, const QString& text);
    QString text(const QString& name) const;
    int count() const { return int(panels_.size()); }
    // Width of each panel as a fraction of the bar; applied now and on every resize.
    void setWidthFractions(const QList<double>& f);
    QList<int> widthsFor(int outerWidth) const; // whole pixels, rounded down
Q_SIGNALS:
    void panelClicked(const QString& name);
protected:
    bool eventFilter(QObject* o, QEvent* e) override;
private:
    void applyWidths();
    QStatusBar* bar_;
    QList<QLabel*> panels_;
    QList<double> fractions_;
};

} // namespace vrn
