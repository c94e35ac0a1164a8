#pragma once
// Pieces the picture and document windows share: the right test with its
// message, the information panel of the viewers, the transfer rate, the
// progress panel, and the thumbnail record of the picture manager.

#include "files/picfile.h"
#include "platform/widgets/gridcolumn.h"

#include <QEventLoop>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <QUrl>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QToolBar;
class QToolButton;
namespace vrn {
class DataGrid;
class MemTable;
}

// A text button added at the end of a tool bar.
QToolButton* MyAddToolButton(QToolBar* bar, const char* name, const QString& text);
// The editable file grid "cxGDBTV_M" with the tool-bar images and the grid style.
vrn::DataGrid* MyMakeFileGrid(QWidget* parent);
// The bottom row: the action button "BitBtn4" and 退出(&C) "BitBtn1" at the right, neither a default button.
QHBoxLayout* MyActionButtonRow(QWidget* parent, const QString& actionText, QPushButton** action, QPushButton** exit);

// A column of the file grids (the editor, the bulk import, the bulk export).
struct TMyFileColumn {
    const char* field;
    const char* caption;
    int width;
    vrn::ColumnKind kind;
    bool editable;
};
// Binds the model and describes the columns in this order, the row state
// "upstatus" (the images of waiting, done, failed) first; the columns share
// the grid's width in proportion to their widths.
void MySetFileColumns(vrn::DataGrid* grid, QAbstractItemModel* model, int stateWidth, const QList<TMyFileColumn>& columns);

// Tests the right of an owner kind; a refusal is shown and false returned. Other kinds pass.
bool MyPicRightOk(int kind, TMyPicOp op, QWidget* parent = nullptr);

// ((bytes div 1024) * 1000) div elapsed; nothing while no millisecond has passed.
std::optional<qint64> MyTransferRate(qint64 bytes, qint64 elapsedMs);
inline QString MyRateText(qint64 kbPerSecond) { return QString::number(kbPerSecond) + QStringLiteral("K/s"); }

// The 14 lines of the viewers' information panel for the current row of the
// record list; labels in the window-text colour, values in red, all bold.
void MyFillInfoText(QTextEdit* edit, const vrn::MemTable* table, int row, const QString& nameLabel);
QStringList MyInfoLines(const vrn::MemTable* table, int row, const QString& nameLabel);

// Milliseconds of a steady clock, for the viewers' transfer rates.
qint64 MyTickCount();

// Serves events until the viewer's download ended: its hand-offs to this
// thread go on meanwhile. The viewer says downloading() and signals downloadEnded().
template <class Viewer>
void MyWaitForDownload(Viewer* viewer)
{
    while (viewer->downloading()) {
        QEventLoop loop;
        QObject::connect(viewer, &Viewer::downloadEnded, &loop, &QEventLoop::quit);
        if (viewer->downloading())
            loop.exec();
    }
}

// The progress panel at the bottom of the viewers.
struct TMyProgressPanel {
    QWidget* PL_Progress = nullptr;
    QProgressBar* PB_Progress = nullptr;
    QLabel* LB_Progress = nullptr;
    void build(QWidget* parent);
    void show(qint64 maximum);
    void hide();
    // Clamped to the maximum: the replies carry more bytes than the text they hold.
    void setPosition(qint64 position);
    // A received block: the bar moves to read; the rate since startTick is
    // shown once time has passed. The viewer's elapsed time and speed follow.
    void showTransfer(qint64 read, qint64 startTick, qint64* elapsed, qint64* speed);
};

// The record each thumbnail of the picture manager carries.
struct PicThumbRecord {
    qint64 picfileid = 0;
    int referbilltype = 0;
    qint64 refermasterid = 0;
    qint64 referdetailid = 0;
    QString filename;
    QString username;
    int showflag = 0;
    bool defaultflag = false;
    QString filetype;
    QString remark;
};
Q_DECLARE_METATYPE(PicThumbRecord)

// The viewer a record opens on a double-click: 1 picture viewer (pictures and
// ".PSD"), 2 PDF viewer, 0 download.
int MyPicViewerKind(int showflag, const QString& filetype);

// The icon of a document type in AppDir/Filetype: ".ini" shows ".txt.png",
// a type without its own icon ".new.png"; empty when neither exists.
QString MyFileTypeIcon(const QString& appDir, const QString& filetype);

// Opens a local file or an http(s) address with the desktop's program; other
// schemes are refused. Tests install their own opener.
using TMyOpenerFn = std::function<bool(const QUrl& url)>;
void MySetDocumentOpener(TMyOpenerFn fn);  // empty: the desktop's
bool MyOpenDocument(const QUrl& url);
