#pragma once
// "系统字典": the eleven dictionaries in a list on the left, the entries of the
// chosen one in the grid, searched as typed; entries are added and edited in
// TFrm_AA_BaseEdit1.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

#include <functional>

class QTreeWidget;

struct TMyDictionary {
    const char* node;     // 材质列表
    const char* caption;  // 材质
    const char* table;    // aa_texture
    const char* key;      // textureid
};
const std::vector<TMyDictionary>& MyDictionaries();

class TFrm_AA_BaseList : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_BaseList(QWidget* owner = nullptr);
    ~TFrm_AA_BaseList() override;

    TMyListCore* core;
    QTreeWidget* TreeView1;

    // The current dictionary.
    QString LookupTable;
    QString LookupKey;
    QString ItemCaption;
    QString NameColumn = QStringLiteral("name");

    void TreeView1Click();

Q_SIGNALS:
    // After the window has closed: the main window reloads the dictionary defaults.
    void dictionaryClosed();

protected:
    void FormShow() override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void openEditor(int editFlag);
    void fitColumns();
};

// Called after every dictionary window has closed (the main window reloads the
// dictionary defaults there).
void MySetDictionaryClosedHandler(std::function<void()> handler);
// Browse right 0100102, the window modally, then the closed handler. False when refused.
bool MyShowBaseList(QWidget* parent = nullptr);
// Registers TFrm_AA_BaseList and TFrm_AA_BaseEdit1 in the window registry.
void MyRegisterOfficeWindows();
