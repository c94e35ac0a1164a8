/*
 * Lays out two rows of caption and editor pairs in one grid, and later refuses a save while a
 * needed editor is blank. buildHead fills the widget members that headComplete reads without a
 * null test, so it has to run first. The size and centring helpers touch only the dialog passed to
 * them.
 */
#include "edithead.h"

#include "editdialog.h"
#include "formparts.h"

#include "core/messages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

void TMyEditHead::buildHead(QWidget* parent, const TMyEditHeadSpec& spec)
{
    GridPanel1 = new QWidget(parent);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    auto* g = new QGridLayout(GridPanel1);
    if (spec.flush)
        g->setContentsMargins(0, 0, 0, 0);
    Edit1 = MyLineEdit(GridPanel1, "Edit1", 200);
    Edit2 = MyLineEdit(GridPanel1, "Edit2", 200);
    Edit3 = MyLineEdit(GridPanel1, "Edit3", 50);
    Edit4 = MyLineEdit(GridPanel1, "Edit4", 100);
    Edit3->setPlaceholderText(spec.codeHint);
    auto caption = [&](const QString& text) {
        auto* l = new QLabel(text, GridPanel1);
        if (spec.captionsRight)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    Label11 = caption(spec.name);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label1 = caption(spec.code);
    Label1->setObjectName(QStringLiteral("Label1"));
    LabelMnemonic = caption(QStringLiteral("助记码："));
    LabelFourth = caption(spec.fourth);
    // Column numbers follow from the span: with 1 the editors sit in columns 1 and 3; with 2 they
    // cover 1-2 and 4-5, and the second captions move to column 3.
    const int span = spec.editorSpan;
    g->addWidget(Label11, 0, 0);
    g->addWidget(Edit1, 0, 1, 1, span);
    g->addWidget(LabelMnemonic, 0, 1 + span);
    g->addWidget(Edit2, 0, 2 + span, 1, span);
    g->addWidget(Label1, 1, 0);
    g->addWidget(Edit3, 1, 1, 1, span);
    g->addWidget(LabelFourth, 1, 1 + span);
    g->addWidget(Edit4, 1, 2 + span, 1, span);
    g->setColumnStretch(1, spec.nameStretch);
    g->setColumnStretch(2 + span, spec.fourthStretch);
    if (spec.required)
        MyMarkRequired({Label11, Edit1, Label1, Edit3});
}

void TMyEditHead::fixHeadDialogSize(QWidget* dialog) { dialog->setFixedSize(844, 521); }

void TMyEditHead::centreOnDesktop(QWidget* dialog)
{
    // The dialog needs its final size by now: at 844 by 521 its own centre takes 421 and 260 off
    // the screen's.
    if (QScreen* s = dialog->screen())
        dialog->move(s->availableGeometry().center() - dialog->rect().center());
}

bool TMyEditHead::headComplete(int saveMode, QWidget* dialog) const
{
    // Blanks alone count as empty.
    if (Edit1->text().trimmed().isEmpty()) {
        MyShowInfo(MyRequiredTextOf(Label11), dialog);
        Edit1->setFocus();
        return false;
    }
    // In other modes an empty code passes; codedInsert sends it with billflag 1.
    if (saveMode == 2 && Edit3->text().trimmed().isEmpty()) {
        MyShowInfo(MyRequiredTextOf(Label1), dialog);
        Edit3->setFocus();
        return false;
    }
    return true;
}
