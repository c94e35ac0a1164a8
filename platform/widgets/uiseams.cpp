#include "platform/widgets/uiseams.h"

#include <QFileDialog>
#include <QMessageBox>

namespace vrn {

namespace {

class BoxSink : public WidgetMessageSink {
public:
    void info(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, QStringLiteral("提示"), text);
    }
    bool question(QWidget* parent, const QString& title, const QString& text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
};

class DialogChooser : public FileChooser {
public:
    SaveFileChoice chooseSaveFile(QWidget* parent, const SaveFileRequest& r) override
    {
        QFileDialog dlg(parent, r.title, r.directory);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters(r.filters);
        dlg.setDefaultSuffix(r.defaultSuffix);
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

QStringList FileChooser::chooseOpenFiles(QWidget* parent, const QString& title, const QString& filter, bool multiple)
{
    if (multiple)
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    const QString f = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    return f.isEmpty() ? QStringList() : QStringList{f};
}

QString FileChooser::chooseFolder(QWidget* parent, const QString& title)
{
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

WidgetMessageSink& widgetMessageSink() { return g_sink ? *g_sink : g_boxSink; }
void setWidgetMessageSink(WidgetMessageSink* s) { g_sink = s; }
FileChooser& fileChooser() { return g_chooser ? *g_chooser : g_dialogChooser; }
void setFileChooser(FileChooser* c) { g_chooser = c; }

} // namespace vrn

namespace vrn {

QString FileChooser::chooseOpenFile(QWidget* parent, const OpenFileRequest& r)
{
    return QFileDialog::getOpenFileName(parent, r.title, r.directory, r.filters.join(QStringLiteral(";;")));
}

} // namespace vrn
