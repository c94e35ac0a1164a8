/*
 * Supplies the input boxes of the windows as thin layers over Qt widgets: date boxes, choice
 * cells, a line edit with a drop-down and a number edit with a calculator. Each class looks at an
 * event first and passes to its Qt base what it has no use for. What they add is a little state
 * the Qt widget lacks: a reserved minimum date stands for empty, a tag is cleared together with
 * the text, and a flag tells whether a number edit's text or its stored double counts. The
 * calculator works on its own accumulator and hands over a result through setValue.
 */
#include "platform/widgets/editors.h"

#include "platform/data/delphiformat.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vrn {

// ------------------------------------------------------------ typing into date boxes

namespace {
// An event filter that sees a date box's key presses before the box does. Being a child of the
// box, it lives exactly as long as the box.
class SeparatorKeeper : public QObject {
public:
    explicit SeparatorKeeper(QDateTimeEdit* box) : QObject(box), box_(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != box_ || e->type() != QEvent::KeyPress)
            return false;
        const QString t = static_cast<QKeyEvent*>(e)->text();
        // Only a single typed separator is of interest; digits, arrows and editing keys go on to
        // the box untouched.
        if (t.size() != 1 || !QStringLiteral("-/.: ").contains(t[0]))
            return false;
        // QAbstractSpinBox keeps lineEdit() protected, so the inner edit is looked up as a child.
        const QLineEdit* line = box_->findChild<QLineEdit*>();
        if (!line)
            return false;
        // Having moved on, the box selects the section it reached; a separator stands before it.
        const int at = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
        // Returning true swallows the key. In yyyy-MM-dd a full year leaves the month selected at
        // position 5, and character 4 is a dash, so another dash is dropped. After a one-digit
        // month the character before the cursor is a digit, so the separator passes and moves the
        // box on as usual.
        return at > 0 && at <= line->text().size() && !line->text().at(at - 1).isDigit();
    }

private:
    QDateTimeEdit* box_;
};
} // namespace

void keepTypedSeparators(QDateTimeEdit* box) { new SeparatorKeeper(box); }

// ------------------------------------------------------------ choice cells

QComboBox* makeChoiceCellEditor(QWidget* parent, const QStringList& items, bool editable)
{
    auto* box = new QComboBox(parent);
    box->setEditable(editable);
    // Text typed by the operator stays in the edit and is not added to the list of choices.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setMaxVisibleItems(20);
    // An editable combo box comes with a completer that would turn typed text into a similar
    // entry. It can only be removed once setEditable has created the line edit.
    if (editable)
        box->setCompleter(nullptr);
    return box;
}

void setChoiceCellValue(QComboBox* box, const QString& value)
{
    // Gives -1 when the value is not among the choices.
    const int i = box->findText(value);
    if (box->isEditable()) {
        // The index goes first, because changing it rewrites the edit text; setEditText then puts
        // back a value that is not in the list.
        box->setCurrentIndex(i);
        box->setEditText(value);
        box->lineEdit()->selectAll();
    } else {
        // A list that takes no free text has to show an entry, so an unknown value (-1) becomes
        // entry 0.
        box->setCurrentIndex(std::max(0, i));
    }
}

// ------------------------------------------------------------ NullableDateEdit

QDate NullableDateEdit::sentinel() { return QDate(1752, 9, 14); }

NullableDateEdit::NullableDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    // Qt shows the special value text only while the date equals the minimum, so the sentinel has
    // to be the minimum date for an empty box to look blank.
    setMinimumDate(sentinel());
    // A space and not an empty string, which Qt takes as having no special text at all.
    setSpecialValueText(QStringLiteral(" "));
    setDate(sentinel());
    keepTypedSeparators(this);
    // Connected after the first setDate, so construction emits nothing. The sentinel never gets
    // out: listeners receive an invalid date for an empty box.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate&) { Q_EMIT nullableDateChanged(nullableDate()); });
}

bool NullableDateEdit::isNull() const { return date() == sentinel(); }
void NullableDateEdit::setNull() { setDate(sentinel()); }
QDate NullableDateEdit::nullableDate() const { return isNull() ? QDate() : date(); }
// Dates on or before the sentinel cannot be held and become empty, like invalid ones.
void NullableDateEdit::setNullableDate(const QDate& d) { setDate(d.isValid() && d > sentinel() ? d : sentinel()); }

void NullableDateEdit::keyPressEvent(QKeyEvent* e)
{
    // Only a fully selected or already empty box is cleared as a whole; otherwise the key edits
    // the current section as in any date box.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) &&
        (lineEdit()->selectedText() == lineEdit()->text() || isNull())) {
        setNull();
        return;
    }
    if (isNull() && e->text().size() == 1 && e->text()[0].isDigit()) {
        // Typing into an empty box starts from today, with the year to be typed over first.
        setDate(QDate::currentDate());
        // The digit that started this has not been used yet: it goes on to the base class below
        // and replaces the selected year.
        setSelectedSection(QDateTimeEdit::YearSection);
    }
    QDateEdit::keyPressEvent(e);
}

void NullableDateEdit::mousePressEvent(QMouseEvent* e)
{
    // The calendar of an empty box opens on today.
    if (isNull() && calendarWidget()) calendarWidget()->setSelectedDate(QDate::currentDate());
    QDateEdit::mousePressEvent(e);
}

// ------------------------------------------------------------ PopupEdit

PopupEdit::PopupEdit(QWidget* parent) : QLineEdit(parent)
{
    QPixmap arrow(12, 12);
    arrow.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::WindowText));
        p.drawPolygon(QPolygonF{QPointF(2, 4), QPointF(10, 4), QPointF(6, 9)});
    }
    QAction* drop = addAction(QIcon(arrow), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("PopupButton"));
    connect(drop, &QAction::triggered, this, [this] { isPopupVisible() ? hidePopup() : showPopup(); });
    // As a Qt::Popup the frame is a window of its own that closes on a click outside, yet the edit
    // remains its parent and frees it.
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(popup_);
    lay->setContentsMargins(1, 1, 1, 1);
    popup_->installEventFilter(this);
}

PopupEdit::~PopupEdit() = default;

void PopupEdit::setPopupWidget(QWidget* w, bool owned)
{
    // The old content is deleted only if it was owned and still sits in this pop-up; one that has
    // moved to another parent is left alone.
    if (content_ && content_ != w && owned_ && content_->parentWidget() == popup_) content_->deleteLater();
    content_ = w;
    owned_ = owned;
    if (w) popup_->layout()->addWidget(w);
}

bool PopupEdit::isPopupVisible() const { return popup_->isVisible(); }

void PopupEdit::showPopup()
{
    // Emitted before content_ is looked at, so a handler may still call setPopupWidget to bind a
    // shared widget to this edit.
    Q_EMIT initPopup();
    reopenPopup();
}

void PopupEdit::reopenPopup()
{
    if (!content_) return;
    // A shared widget may have gone to another edit's pop-up since the last time; adding it to the
    // layout takes it back.
    if (content_->parentWidget() != popup_) popup_->layout()->addWidget(content_);
    content_->show();
    QPoint at = mapToGlobal(QPoint(0, height()));
    // At least as wide as the edit: with the default size, a 500 pixel edit gets a 500 by 260
    // pop-up.
    QSize sz(std::max(popupSize_.width(), width()), popupSize_.height());
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        // Without room below, the pop-up goes above the edit. With the edit's top at 900, its
        // height 24 and the screen ending at 1039, 924 + 260 is too low, so the top becomes 900 -
        // 260 = 640.
        if (at.y() + sz.height() > avail.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - sz.height());
        if (at.x() + sz.width() > avail.right()) at.setX(std::max(avail.left(), avail.right() - sz.width()));
    }
    popup_->setGeometry(QRect(at, sz));
    popup_->show();
    content_->setFocus(Qt::PopupFocusReason);
    Q_EMIT popupShown();
}

void PopupEdit::hidePopup()
{
    if (popup_->isVisible()) popup_->hide();
}

void PopupEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F4 || (e->key() == Qt::Key_Down && (dropOnDown_ || (e->modifiers() & Qt::AltModifier)))) {
        showPopup();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void PopupEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!clearOnDoubleClick_) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    clear();
    // The tag is reset before the signal, so handlers of cleared() already find both text and key
    // empty.
    tag_ = 0;
    Q_EMIT cleared();
}

bool PopupEdit::eventFilter(QObject* o, QEvent* e)
{
    // Taken from the hide event, so popupHidden also comes when a click outside closes the frame,
    // not just after hidePopup.
    if (o == popup_ && e->type() == QEvent::Hide) Q_EMIT popupHidden();
    if (o == popup_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        hidePopup();
        return true;
    }
    return QLineEdit::eventFilter(o, e);
}

// ------------------------------------------------------------ CalcEdit

namespace {
// The shortest text of a value with up to 15 significant digits.
QString plainNumber(double v) { return v == 0 ? QStringLiteral("0") : QString::number(v, 'g', 15); }
} // namespace

CalcEdit::CalcEdit(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each part of the pattern is optional so that a number can be typed step by step. A lone "-"
    // therefore passes, and hasNumber has to parse the text again.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]*([eE]-?[0-9]*)?")), this));
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("CalcButton"));
    connect(drop, &QAction::triggered, this, &CalcEdit::showCalculator);
    // textEdited comes from user edits only, so the setText calls in this class do not set the
    // flag.
    connect(this, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    showValue();
}

void CalcEdit::setDisplayFormat(const QString& pattern)
{
    format_ = pattern;
    if (!hasFocus()) showValue();
}

bool CalcEdit::hasNumber() const
{
    if (!typed_) return true;
    bool ok = false;
    text().trimmed().toDouble(&ok);
    return ok;
}

double CalcEdit::value() const
{
    if (!typed_) return value_;
    bool ok = false;
    const double v = text().trimmed().toDouble(&ok);
    return ok ? v : 0;
}

void CalcEdit::setValue(double v)
{
    value_ = v;
    // Cleared before showValue, which leaves the text alone while typed_ is set.
    typed_ = false;
    if (hasFocus()) setText(plainNumber(v));
    else showValue();
    Q_EMIT valueChanged(v);
}

void CalcEdit::showValue()
{
    if (typed_) return;
    setText(format_.isEmpty() ? plainNumber(value_) : formatFloat(format_, value_));
}

void CalcEdit::focusInEvent(QFocusEvent* e)
{
    // Replaced before the base class runs, since a Tab into the edit selects the whole text there
    // and a later setText would drop that selection.
    if (!typed_) setText(plainNumber(value_));
    QLineEdit::focusInEvent(e);
}

void CalcEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Only typed text that parses is taken over, so passing through the edit leaves value_ exact.
    // Text that is no number keeps typed_ set and stays visible for correction, while value()
    // gives 0.
    if (typed_ && hasNumber()) {
        value_ = value();
        typed_ = false;
        Q_EMIT valueChanged(value_);
    }
    showValue();
}

void CalcEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F4) {
        showCalculator();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void CalcEdit::calculatorKey(QChar key)
{
    // Applies the pending operator to the accumulator. Without one the operand simply replaces it,
    // and division by zero gives 0 instead of infinity.
    auto apply = [this](double rhs) {
        if (op_ == QLatin1Char('+')) acc_ += rhs;
        else if (op_ == QLatin1Char('-')) acc_ -= rhs;
        else if (op_ == QLatin1Char('*')) acc_ *= rhs;
        else if (op_ == QLatin1Char('/')) acc_ = rhs == 0 ? 0 : acc_ / rhs;
        else acc_ = rhs;
    };
    if (!calcDisplay_) showCalculator();
    QString shown = calcDisplay_->text();
    if (key.isDigit() || key == QLatin1Char('.')) {
        // fresh_ means that the display shows a result or a starting value, so the next digit
        // begins a new number.
        if (fresh_) shown.clear();
        if (key == QLatin1Char('.') && shown.contains(key)) return;
        shown += key;
        fresh_ = false;
        calcDisplay_->setText(shown);
        return;
    }
    const double current = shown.toDouble();
    if (key == QLatin1Char('C')) {
        acc_ = 0;
        op_ = QChar();
        fresh_ = true;
        calcDisplay_->setText(QStringLiteral("0"));
    } else if (key == QLatin1Char('=')) {
        apply(current);
        op_ = QChar();
        fresh_ = true;
        calcDisplay_->setText(plainNumber(acc_));
        setValue(acc_);
        if (calc_) calc_->hide();
        setFocus();
    } else {  // + - * /
        // Works strictly from left to right: 2+3*4= gives 20. An operator right after another only
        // replaces it, so 5+-3= gives 2. With no operator pending, the number shown becomes the
        // first operand.
        if (!fresh_ || op_.isNull()) apply(current);
        op_ = key;
        fresh_ = true;
        calcDisplay_->setText(plainNumber(acc_));
    }
}

void CalcEdit::showCalculator()
{
    if (!calc_) {
        calc_ = new QFrame(this, Qt::Popup);
        calc_->setFrameShape(QFrame::StyledPanel);
        auto* grid = new QGridLayout(calc_);
        grid->setContentsMargins(3, 3, 3, 3);
        grid->setSpacing(2);
        calcDisplay_ = new QLineEdit(calc_);
        calcDisplay_->setReadOnly(true);
        calcDisplay_->setAlignment(Qt::AlignRight);
        grid->addWidget(calcDisplay_, 0, 0, 1, 4);
        // Sixteen keys in rows of four: index 15, the plus, lands in grid row 4, column 3. Row 0
        // is the display and row 5 the C key.
        const char* keys = "789/456*123-0.=+";
        for (int i = 0; i < 16; ++i) {
            const QChar k = QLatin1Char(keys[i]);
            auto* b = new QPushButton(QString(k), calc_);
            b->setFixedSize(34, 28);
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QPushButton::clicked, this, [this, k] { calculatorKey(k); });
            grid->addWidget(b, 1 + i / 4, i % 4);
        }
        auto* clear = new QPushButton(QStringLiteral("C"), calc_);
        clear->setFocusPolicy(Qt::NoFocus);
        connect(clear, &QPushButton::clicked, this, [this] { calculatorKey(QLatin1Char('C')); });
        grid->addWidget(clear, 5, 0, 1, 4);
    }
    // The frame is built once, but each opening starts again from the edit's present value, so *2=
    // doubles it.
    acc_ = value();
    op_ = QChar();
    fresh_ = true;
    calcDisplay_->setText(plainNumber(acc_));
    calc_->adjustSize();
    // Right-aligned under the edit: 200 wide with a 150 wide calculator gives an offset of 50. A
    // narrower edit gives 0.
    calc_->move(mapToGlobal(QPoint(std::max(0, width() - calc_->width()), height())));
    calc_->show();
}

} // namespace vrn
