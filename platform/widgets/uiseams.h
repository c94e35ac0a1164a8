#pragma once
// Seams for what the widgets ask the user: messages and questions, and the
// save-file dialog. Tests install recorders; the application may install its own.
// (A small interface of this library; the application-wide message sink in core/
// can implement it.)

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace vrn {

class WidgetMessageSink {
public:
    virtual ~WidgetMessageSink() = default;
    // The information box, caption "提示".
    virtual void info(QWidget* parent, const QString& text) = 0;
    // A Yes/No question; true for Yes. defaultYes: 是 is the default button, else 否.
    virtual bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) = 0;
};

struct SaveFileRequest {
    QString title;
    QString directory;
    QString fileName;        // proposed name without folder
    QString defaultSuffix;   // e.g. "xlsx"
    QStringList filters;     // "Excel2007 文件(*.xlsx)", ...
};

struct SaveFileChoice {
    bool accepted = false;
    QString fileName;        // as the dialog returned it
    int filterIndex = 0;     // 0-based index into filters
};

struct OpenFileRequest {
    QString title;
    QString directory;
    QStringList filters;     // "报表模板 (*.fr3 *.FR3)", ...
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual SaveFileChoice chooseSaveFile(QWidget* parent, const SaveFileRequest& r) = 0;
    // Existing files to open (one unless multiple); empty when cancelled.
    // filter: "Excel文件(*.xls *.xlsx)" or empty for every file.
    virtual QStringList chooseOpenFiles(QWidget* parent, const QString& title, const QString& filter, bool multiple);
    // An existing folder; empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title);
    // The chosen file, empty when cancelled (QFileDialog unless a chooser overrides it).
    virtual QString chooseOpenFile(QWidget* parent, const OpenFileRequest& r);
};

// Every message box of the client, shown modally, with a title strip of its own
// whose only button closes it (as Esc does: with No, Cancel or OK). Returns the
// button taken.
QMessageBox::StandardButton execMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The installed seams (message boxes and QFileDialog by default). Passing nullptr
// restores the default. Not owned.
WidgetMessageSink& widgetMessageSink();
void setWidgetMessageSink(WidgetMessageSink* sink);
FileChooser& fileChooser();
void setFileChooser(FileChooser* chooser);

} // namespace vrn
