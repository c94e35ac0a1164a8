#pragma once
// The category editor of the product and customer editors: a read-only pop-up
// edit whose drop-down holds the category tree (the root 全部 first), 清空数据 and
// 退出. A double click or Enter on a node takes it (the root clears the editor) and
// moves on to the next field; the tag holds the category id, 0 for none.
//
//    Frm_Tree = new TMyCategoryPopup(Box_Goodstype, "aa_companytype", "companytypeid", Edit5);
//    Frm_Tree->busy = AID_Tree;  Frm_Tree->StartLoad();   // on show, beside the record load

#include "platform/data/memtable.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QTreeWidget;
class TMyActivityIndicator;
namespace vrn {
class PopupEdit;
}

class TMyCategoryPopup : public QWidget {
    Q_OBJECT
public:
    TMyCategoryPopup(vrn::PopupEdit* edit, const QString& table, const QString& key, QWidget* next);

    QTreeWidget* TreeView1;
    QPushButton* SpBtClear;  // 清空数据
    QPushButton* SpBtClose;  // 退出
    TMyActivityIndicator* busy = nullptr;  // shown while the tree loads
    vrn::MemTable FDM_Treeview;            // this editor's own tree table

    // Loads the tree on a worker (the editor is not disabled for it).
    void StartLoad();
    void Pick();   // the current node into the editor
    void Clear();  // 清空数据
    void Close();  // 退出
    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void treeLoaded();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<vrn::PopupEdit> m_edit;
    QPointer<QWidget> m_next;
    QString m_table, m_key;
    bool m_loaded = false;
};
