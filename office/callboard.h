#pragma once
// "内部公告": notices published for a period, listed, edited and deleted by their
// authors (the list and its dialog "公告资料"; the viewer is callboardquery.h).

#include "authored.h"

class TMyDateTimeEdit;

class TFrm_Clt_CallboardList : public TMyAuthoredList {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardList(QWidget* owner = nullptr);

protected:
    void openEditor(int editFlag) override;
};

class TFrm_Clt_CallboardEdit1 : public TMyAuthoredEdit {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardEdit1(QWidget* owner = nullptr);

    QLabel* Label2;                 // 起始时间：
    TMyDateTimeEdit* cxDateEdit1;   // start
    QLabel* Label6;                 // 截止时间：
    TMyDateTimeEdit* cxDateEdit2;   // end

protected:
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
};
