#include "datetimeedit.h"

#include "core/request/savelists.h"
#include "core/textutil.h"
#include "platform/widgets/editors.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace {
// The empty value: a time no notice has.
QDateTime sentinel() { return QDateTime(QDate(1752, 9, 14), QTime(0, 0)); }
} // namespace

TMyDateTimeEdit::TMyDateTimeEdit(QWidget* parent) : QWidget(parent)
{
    Edit = new QDateTimeEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    Edit->setCalendarPopup(true);
    Edit->setMinimumDateTime(sentinel());
    // One blank, not an empty string: Qt turns the special text off when it is empty, and the
    // minimum would then show as a real date.
    Edit->setSpecialValueText(QStringLiteral(" "));
    Edit->setDateTime(sentinel());
    Edit->setMinimumWidth(170);
    Edit->installEventFilter(this);
    vrn::keepTypedSeparators(Edit);
    ClearButton = new QToolButton(this);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    ClearButton->setText(QStringLiteral("×"));
    ClearButton->setToolTip(QStringLiteral("清空"));
    NowButton = new QToolButton(this);
    NowButton->setObjectName(QStringLiteral("NowButton"));
    NowButton->setText(QStringLiteral("现在"));
    NowButton->setToolTip(QStringLiteral("当前时间"));
    // Without focus of their own, the buttons leave the caret in the editor when clicked.
    for (QToolButton* b : {ClearButton, NowButton})
        b->setFocusPolicy(Qt::NoFocus);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(Edit, 1);
    l->addWidget(ClearButton);
    l->addWidget(NowButton);
    setFocusProxy(Edit);
    connect(ClearButton, &QToolButton::clicked, this, &TMyDateTimeEdit::clear);
    connect(NowButton, &QToolButton::clicked, this, [this] {
        const QDateTime now = MyNow();
        // Rebuilt from hour, minute and second to drop the milliseconds the display does not show:
        // 10:20:30.456 becomes 10:20:30.000.
        setDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())));
    });
    connect(Edit, &QDateTimeEdit::dateTimeChanged, this, &TMyDateTimeEdit::changed);
}

bool TMyDateTimeEdit::isEmpty() const { return Edit->dateTime() == sentinel(); }
QDateTime TMyDateTimeEdit::dateTime() const { return isEmpty() ? QDateTime() : Edit->dateTime(); }
// An invalid time, or one at or before the sentinel, empties the box.
void TMyDateTimeEdit::setDateTime(const QDateTime& t) { Edit->setDateTime(t.isValid() && t > sentinel() ? t : sentinel()); }
void TMyDateTimeEdit::clear() { Edit->setDateTime(sentinel()); }
QString TMyDateTimeEdit::text() const { return isEmpty() ? QString() : MyDateTimeText(Edit->dateTime()); }

bool TMyDateTimeEdit::eventFilter(QObject* o, QEvent* e)
{
    if (o == Edit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QLineEdit* line = Edit->findChild<QLineEdit*>();
        // In an empty box, or with the whole text selected, the key empties everything and is
        // consumed; otherwise the editor handles it by section.
        if ((k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace)
            && (isEmpty() || (line && line->selectedText() == line->text()))) {
            clear();
            return true;
        }
        if (isEmpty() && k->text().size() == 1 && k->text()[0].isDigit()) {
            // Typing into an empty box starts from now, with the year to be typed over first.
            setDateTime(MyNow());
            // The digit is not consumed: it goes on to the editor and replaces the selected year.
            Edit->setSelectedSection(QDateTimeEdit::YearSection);
        }
    }
    return QWidget::eventFilter(o, e);
}
