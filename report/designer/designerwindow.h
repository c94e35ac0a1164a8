#pragma once
// The label designer: a modal window over a loaded template. Every edit is a
// snapshot pair on the undo stack; the template's own writer saves only what
// changed, so an untouched or fully undone template stays byte for byte.

#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QUndoStack;

namespace report {

class Band;
class DesignCanvas;
class Fr3Node;
class FrxReport;
class PropertyPanel;
class Report;
class View;
enum class BandType;
enum class ViewKind;

QString bandCaption(const Band* b);

class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kFieldMime = "application/x-label-field";

    // Opens on the report as loaded; saves to path (the facade's file when empty).
    explicit DesignerWindow(FrxReport& report, const QString& path = {}, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    Report& report();
    FrxReport& facade() { return facade_; }
    QString path() const { return path_; }
    QUndoStack* undoStack() const { return undo_; }
    bool isModified() const;
    bool save(QString* error = nullptr);
    bool wasSaved() const { return saved_; }
    bool scriptNoticeShown() const { return scriptNotice_ != nullptr; }
    // The facade's notice (why the data sets are empty), when it has one.
    QString dataNotice() const;
    // What the template holds that prints nothing (a dot-matrix report,
    // aggregate functions), a line each; empty when it holds none.
    QString unprintedNotice() const;

    // Selection by Name: objects or one band.
    QStringList selection() const { return selection_; }
    void setSelection(const QStringList& names);
    std::vector<View*> selectedViews() const;
    Band* selectedBand() const;
    int currentPage() const;
    void setCurrentPage(int index);
    DesignCanvas* canvas(int page = -1) const;
    PropertyPanel* propertyPanel() const { return panel_; }

    double zoom() const { return zoom_; }
    void setZoom(double z);      // 0.5 .. 4
    void fitWidth();
    bool gridVisible() const { return grid_; }
    bool snapToGrid() const { return snap_; }
    void setGridVisible(bool on);
    void setSnapToGrid(bool on) { snap_ = on; }
    double gridMm() const { return 1.0; }

    // One undoable step: f edits the DOM, the model is rebuilt from the result.
    bool edit(const QString& label, const std::function<void()>& f);
    void restore(const QByteArray& bytes);   // undo and redo land here

    // Editing (all undoable).
    View* insertObject(ViewKind kind, const QString& bandName = {}, QPointF posMm = {-1, -1});
    Band* addBand(BandType type, const QString& dataSet = {}, int rowCount = 1);
    void deleteSelection();
    void copySelection();
    void cutSelection();
    void paste();
    void duplicateSelection();
    void bringToFront();
    void sendToBack();
    enum class Align { Left, Right, Top, Bottom, HCenter, VCenter, SameWidth, SameHeight };
    void align(Align a);
    void moveSelection(double dxMm, double dyMm, const QString& label);
    void resizeSelection(double dwMm, double dhMm);
    void setObjectRect(const QString& name, const QRectF& rectMm);
    void setBandHeight(const QString& name, double mm);
    // A field dropped on a band: a bound memo, or the Expression of a barcode under it.
    void dropField(const QString& dataSet, const QString& field, const QString& bandName, QPointF posMm,
                   const QString& targetName = {});
    void editObjectText(const QString& name);
    void editBand(const QString& name);
    void pageSetup();
    void reportOptions();
    void preview();

    // Data sets and their columns as the data tree shows them.
    struct DataSetInfo { QString name; QStringList fields; QStringList kinds; };
    std::vector<DataSetInfo> dataSets() const;

    std::function<int()> askSave;  // tests: answer "是否保存修改？" (QMessageBox::Yes/No/Cancel)

signals:
    void selectionChanged();
    void modelRebuilt();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void buildUi();
    void buildPageTabs();
    void rebuildViews();
    void updateActions();
    bool confirmClose();
    Band* targetBand() const;
    QString bandOfFirstSelected() const;

    FrxReport& facade_;
    QString path_;
    QUndoStack* undo_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* dataTree_ = nullptr;
    PropertyPanel* panel_ = nullptr;
    QLabel* scriptNotice_ = nullptr;
    QLabel* dataNotice_ = nullptr;
    QLabel* unprintedNotice_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<DesignCanvas*> canvases_;
    QStringList selection_;
    double zoom_ = 2.0;
    bool grid_ = true, snap_ = true;
    bool saved_ = false;
    bool shownOnce_ = false;
    int scriptTab_ = -1;
    QList<QAction*> selectionActions_;
};

// Routes FrxReport::designReport to the designer window.
void installDesigner();

} // namespace report
