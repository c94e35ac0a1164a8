#pragma once
// Properties of the selection: object geometry in mm, font, frame, fill,
// alignment, barcode and picture settings; a band's or the page's when that
// is what is selected. Every change is one undo step.

#include <QScrollArea>

#include <functional>

class QFont;
class QFormLayout;

namespace report {

class DesignerWindow;
class View;
enum class ViewKind;

class PropertyPanel : public QScrollArea {
    Q_OBJECT
public:
    PropertyPanel(DesignerWindow* window, QWidget* parent = nullptr);
    void rebuild();                       // done after every selection or model change
    // Font of the selected objects (ParentFont switched off).
    void applyFont(const QFont& font);

private:
    void scheduleRebuild();
    // Sets attr on the selected objects (those of `only` kind when given).
    void setAttr(const QString& label, const QString& attr, const QString& value, bool sameKindOnly = true);
    void forEach(const QString& label, const std::function<void(View*)>& f, bool sameKindOnly = true);
    void buildObject(QFormLayout* f);
    void buildBand(QFormLayout* f);
    void buildPage(QFormLayout* f);

    DesignerWindow* window_;
    bool pending_ = false;
};

} // namespace report
