#include "platform/widgets/uiseams.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>
#include <QWindow>

namespace vrn {

namespace {

class BoxSink : public WidgetMessageSink {
public:
    void info(QWidget* parent, const QString& text) override
    {
        execMessageBox(parent, QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok);
    }
    bool question(QWidget* parent, const QString& title, const QString& text) override
    {
        return execMessageBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
    }
};

// Size, type and date in Chinese whatever the system's language: the toolkit
// takes them from the system's (English units, month names and file types) and
// has no translation of its word for a folder.
class ChineseColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static QString sizeText(qint64 bytes)
    {
        if (bytes < 1024)
            return QString::number(bytes) + QStringLiteral(" 字节");
        const char* units[] = {"KB", "MB", "GB", "TB"};
        double v = double(bytes) / 1024;
        int u = 0;
        for (; v >= 1024 && u < 3; ++u)
            v /= 1024;
        return QString::number(v, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[u]);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : sizeText(files->size(source));
        case 2:
            if (info.isDir())
                return info.isRoot() ? QStringLiteral("驱动器") : QStringLiteral("文件夹");
            if (QLocale().language() == QLocale::Chinese)
                return QIdentityProxyModel::data(index, role);  // the system's own name of the type
            return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix().toUpper() + QStringLiteral(" 文件");
        default:
            return files->lastModified(source).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        }
    }
};

// Every file dialog of the seam is one of these.
void prepare(QFileDialog& dlg)
{
    dlg.setProxyModel(new ChineseColumns(&dlg));
}

QStringList run(QFileDialog& dlg)
{
    prepare(dlg);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
}

class DialogChooser : public FileChooser {
public:
    SaveFileChoice chooseSaveFile(QWidget* parent, const SaveFileRequest& r) override
    {
        QFileDialog dlg(parent, r.title, r.directory);
        prepare(dlg);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters(r.filters);
        // A name typed without an extension gets the chosen filter's, as the
        // Windows dialog gives it; the request's suffix where a filter names none.
        const auto suffixOf = [&r](const QString& filter) {
            static const QRegularExpression ext(QStringLiteral("\\*\\.(\\w+)"));
            const QRegularExpressionMatch m = ext.match(filter);
            return m.hasMatch() ? m.captured(1) : r.defaultSuffix;
        };
        if (!r.defaultSuffix.isEmpty()) {
            dlg.setDefaultSuffix(suffixOf(r.filters.value(0)));
            QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                             [&dlg, suffixOf](const QString& f) { dlg.setDefaultSuffix(suffixOf(f)); });
        }
        // The overwrite question is asked by the caller about the name really written.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        dlg.selectFile(r.fileName);
        SaveFileChoice c;
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return c;
        c.accepted = true;
        c.fileName = dlg.selectedFiles().first();
        c.filterIndex = std::max<qsizetype>(0, r.filters.indexOf(dlg.selectedNameFilter()));
        return c;
    }
};

BoxSink g_boxSink;
DialogChooser g_dialogChooser;
WidgetMessageSink* g_sink = nullptr;
FileChooser* g_chooser = nullptr;

} // namespace

namespace {
// The title strip of a message box: its title and a close button; a press on
// it moves the box.
class BoxTitle : public QWidget {
public:
    BoxTitle(QMessageBox* box, const QString& title) : QWidget(box), m_box(box)
    {
        setObjectName(QStringLiteral("titleStrip"));
        setAttribute(Qt::WA_StyledBackground, true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 2, 0);
        auto* caption = new QLabel(title, this);
        caption->setObjectName(QStringLiteral("titleText"));
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setText(QStringLiteral("×"));
        close->setToolTip(QStringLiteral("关闭"));
        close->setAutoRaise(true);
        close->setFocusPolicy(Qt::NoFocus);
        row->addWidget(caption, 1);
        row->addWidget(close);
        // As the window manager's close: the box answers its escape button (No, Cancel or OK).
        connect(close, &QToolButton::clicked, box, &QWidget::close);
        setFixedHeight(kHeight);
    }
    static constexpr int kHeight = 26;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        if (QWindow* w = m_box->windowHandle(); w && w->startSystemMove())
            return;
        m_offset = e->globalPosition().toPoint() - m_box->pos();  // no window manager to ask
        m_dragging = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_dragging)
            m_box->move(e->globalPosition().toPoint() - m_offset);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    QMessageBox* m_box;
    QPoint m_offset;
    bool m_dragging = false;
};

// Keeps the strip across the top of the box as the box takes its size.
class BoxTitleKeeper : public QObject {
public:
    BoxTitleKeeper(QMessageBox* box, BoxTitle* title) : QObject(box), m_title(title) { box->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            m_title->setGeometry(1, 1, static_cast<QWidget*>(o)->width() - 2, BoxTitle::kHeight);  // inside the border
        return false;
    }

private:
    BoxTitle* m_title;
};
} // namespace

QMessageBox::StandardButton execMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("vrnMessageBox"));
    // Its own title strip with the close button alone: window managers differ in
    // what they make of a dialog's hints (one keeps minimise and maximise whatever it is told).
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setStyleSheet(QStringLiteral("#vrnMessageBox{border:1px solid #6F8FB8;}"
                                     "#titleStrip{background:#DCE7F5;border-bottom:1px solid #B7C9E2;}"
                                     "#titleText{font-weight:bold;}"));
    auto* strip = new BoxTitle(&box, title);
    new BoxTitleKeeper(&box, strip);
    box.setContentsMargins(1, BoxTitle::kHeight + 1, 1, 1);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

QStringList FileChooser::chooseOpenFiles(QWidget* parent, const QString& title, const QString& filter, bool multiple)
{
    QFileDialog dlg(parent, title, QString(), filter);
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return run(dlg);
}

QString FileChooser::chooseFolder(QWidget* parent, const QString& title)
{
    QFileDialog dlg(parent, title);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    return run(dlg).value(0);
}

WidgetMessageSink& widgetMessageSink() { return g_sink ? *g_sink : g_boxSink; }
void setWidgetMessageSink(WidgetMessageSink* s) { g_sink = s; }
FileChooser& fileChooser() { return g_chooser ? *g_chooser : g_dialogChooser; }
void setFileChooser(FileChooser* c) { g_chooser = c; }

} // namespace vrn

namespace vrn {

QString FileChooser::chooseOpenFile(QWidget* parent, const OpenFileRequest& r)
{
    QFileDialog dlg(parent, r.title, r.directory);
    if (!r.filters.isEmpty())
        dlg.setNameFilters(r.filters);
    dlg.setFileMode(QFileDialog::ExistingFile);
    return run(dlg).value(0);
}

} // namespace vrn
