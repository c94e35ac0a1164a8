#pragma once
// "记事本": each operator's notes; a note marked 私有 is seen by its author alone,
// the others by every operator (flag 1). Only the author edits or deletes a note.

#include "authored.h"

class QCheckBox;

// The list of the operator's own notes and the notes others share.
QString MyNoteListCondition(int opid);

class TFrm_Clt_NoteList : public TMyAuthoredList {
    Q_OBJECT
public:
    explicit TFrm_Clt_NoteList(QWidget* owner = nullptr);

protected:
    void openEditor(int editFlag) override;
    QString listCondition() const override;
};

class TFrm_Clt_NoteEdit1 : public TMyAuthoredEdit {
    Q_OBJECT
public:
    explicit TFrm_Clt_NoteEdit1(QWidget* owner = nullptr);

    QCheckBox* CheckBox1;  // 私有: checked stores flag 0 (only the author sees it)

protected:
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
};
