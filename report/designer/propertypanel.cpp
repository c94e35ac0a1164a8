/*
 * Builds the editor form for whatever is selected in the designer window: objects first, else the
 * band, else the page. Selection and model signals are merged into one deferred rebuild that
 * replaces the whole form, so its widgets keep no state worth saving. Object editors remember
 * attribute names and write through setAttr or forEach, which find the selected objects again by
 * name inside window_->edit. Band and page forms mostly show labels and leave changes to methods
 * of the window. Handlers run long after the builder has returned, so they capture values, not
 * references to its locals.
 */
#include "propertypanel.h"

#include "designerwindow.h"
#include "dialogs.h"
#include "report/barcode/barcode.h"
#include "report/model/report.h"
#include "report/output/output.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QFile>

#include <cmath>

namespace report {

namespace {

using Choices = std::vector<std::pair<QString, QString>>;   // caption, stored value

// The second string of each pair is compared with the stored attribute and written back unchanged,
// so it has to keep the exact spelling of the file. The caption is display text only.
const Choices kHAlign = {{"左", "haLeft"}, {"右", "haRight"}, {"居中", "haCenter"}, {"两端", "haBlock"}};
const Choices kVAlign = {{"上", "vaTop"}, {"下", "vaBottom"}, {"居中", "vaCenter"}};
const Choices kRotation = {{"0°", "0"}, {"90°", "90"}, {"180°", "180"}, {"270°", "270"}};
const Choices kFormat = {{"文本", "fkText"}, {"数字", "fkNumeric"}, {"日期时间", "fkDateTime"}, {"逻辑", "fkBoolean"}};
const Choices kFrameStyle = {{"实线", "fsSolid"}, {"虚线", "fsDash"}, {"点线", "fsDot"}, {"点划线", "fsDashDot"},
                             {"双点划线", "fsDashDotDot"}, {"双线", "fsDouble"}};
const Choices kShape = {{"矩形", "skRectangle"}, {"圆角矩形", "skRoundRectangle"}, {"椭圆", "skEllipse"},
                        {"三角形", "skTriangle"}, {"菱形", "skDiamond"}, {"斜线 \\", "skDiagonal1"}, {"斜线 /", "skDiagonal2"}};
const Choices kQrLevel = {{"L（7%）", "ecL"}, {"M（15%）", "ecM"}, {"Q（25%）", "ecQ"}, {"H（30%）", "ecH"}};
const Choices kQrEncoding = {{"自动", "qrAuto"}, {"UTF-8", "qrUTF8NoBOM"}, {"UTF-8（带 BOM）", "qrUTF8BOM"},
                             {"ISO-8859-1", "qrISO88591"}};
const Choices kCheckStyle = {{"叉", "csCross"}, {"勾", "csCheck"}, {"粗叉", "csLineCross"}, {"加号", "csPlus"}};

QString kindCaption(ViewKind k)
{
    // Unknown leaves the switch and shares the final return with any value that has no case here.
    switch (k) {
    case ViewKind::Memo: return QStringLiteral("文本");
    case ViewKind::Barcode: return QStringLiteral("条码");
    case ViewKind::Barcode2D: return QStringLiteral("二维码");
    case ViewKind::Picture: return QStringLiteral("图片");
    case ViewKind::Line: return QStringLiteral("线条");
    case ViewKind::Shape: return QStringLiteral("图形");
    case ViewKind::CheckBox: return QStringLiteral("复选框");
    case ViewKind::Rich: return QStringLiteral("RTF 文本");
    case ViewKind::Unknown: break;
    }
    return QStringLiteral("未支持的对象");
}

// The size the operator chose. The file stores whole pixels (10 pt is 13 px, which
// is 9.75 pt): the whole, else the half point size that stores that height.
double chosenPointSize(const FrFont& f)
{
    const double exact = f.pointSize();
    // Only a negative height goes through the search below; zero or a positive one is returned as
    // converted.
    if (f.height >= 0)
        return exact;
    // Whole sizes are tried before halves, the lower neighbour before the upper. For 13 px exact
    // is 9.75: 9 pt stores 12 px and fails, 10 pt stores 13 px and is returned. The size > 0 test
    // drops the 0 that floor gives for tiny fonts.
    for (double step : {1.0, 0.5})
        for (double size : {std::floor(exact / step) * step, std::ceil(exact / step) * step})
            if (size > 0 && units::pointsToFontHeight(size) == f.height)
                return size;
    // No whole or half size stores this height, so the converted value is shown as it is.
    return exact;
}

QString fontCaption(const FrFont& f)
{
    // Four significant digits without trailing zeros: 10 prints as "10" and 9.75 as "9.75".
    QString s = QStringLiteral("%1 %2").arg(f.name).arg(chosenPointSize(f), 0, 'g', 4);
    // These are the same style bits that applyFont packs: 1 bold, 2 italic, 4 underline.
    if (f.style & 1) s += QStringLiteral(" 粗");
    if (f.style & 2) s += QStringLiteral(" 斜");
    if (f.style & 4) s += QStringLiteral(" 下划线");
    return s;
}

QString colorStyle(const QColor& c)
{
    // Alpha 0 stands for "no colour" and is drawn white. Otherwise the caption colour follows the
    // lightness (0 to 255) so that it stays readable: black has 0 and gets white text, pure red
    // has about 127 and gets black text.
    return c.alpha() == 0 ? QStringLiteral("QPushButton{background:white;}")
                          : QStringLiteral("QPushButton{background:%1;color:%2;}").arg(c.name(), c.lightness() < 110 ? "white" : "black");
}

QString PrinterDisplay(const QString& stored)
{
    return PrinterResolver::isDefaultName(stored) ? QStringLiteral("默认打印机") : stored;
}

} // namespace

// The first rebuild() runs right here, without waiting for a signal, so the window must already be
// able to answer questions about its selection, report and pages.
PropertyPanel::PropertyPanel(DesignerWindow* window, QWidget* parent) : QScrollArea(parent), window_(window)
{
    // Lets the form follow the width of the panel; without it the form would keep its own size
    // inside the scroll area.
    setWidgetResizable(true);
    setMinimumWidth(280);
    connect(window_, &DesignerWindow::selectionChanged, this, &PropertyPanel::scheduleRebuild);
    connect(window_, &DesignerWindow::modelRebuilt, this, &PropertyPanel::scheduleRebuild);
    rebuild();
}

void PropertyPanel::scheduleRebuild()
{
    // Not at once: the change may come from one of the panel's own editors.
    if (pending_)
        return;
    // Several signals before the next pass of the event loop end in a single rebuild; rebuild()
    // clears the flag.
    pending_ = true;
    // A zero timeout fires only once control is back in the event loop, when the editor's handler
    // has returned and its widget may be deleted. Passing this as context cancels the call if the
    // panel is destroyed first.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Runs f on the selected objects within one window_->edit call, so a change to many objects stays
// one step. With sameKindOnly, objects of another kind than the first selected one are left out;
// callers that cast the View to a concrete class depend on that.
void PropertyPanel::forEach(const QString& label, const std::function<void(View*)>& f, bool sameKindOnly)
{
    const auto views = window_->selectedViews();
    if (views.empty())
        return;
    const ViewKind kind = views.front()->kind();
    // Names are collected before the edit and resolved again inside it, so no View pointer is
    // carried across the start of the edit. A name that is no longer found is skipped.
    QStringList names;
    for (View* v : views)
        if (!sameKindOnly || v->kind() == kind)
            names.append(v->name());
    window_->edit(label, [&] {
        for (const QString& n : names)
            if (View* v = window_->report().findObject(n))
                f(v);
    });
}

void PropertyPanel::setAttr(const QString& label, const QString& attr, const QString& value, bool sameKindOnly)
{
    forEach(label, [&](View* v) {
        // The has() test makes an absent attribute explicit even when attr() already reads as the
        // wanted value. Objects that hold the value are not touched.
        if (v->attr(attr) != value || !v->has(attr))
            v->setAttr(attr, value);
    }, sameKindOnly);
}

// Each object is compared with its own old font, so in a mixed selection only what differs is
// replaced. The size is compared with chosenPointSize, the number the dialog showed: a 13 px font
// is offered as 10 pt, and getting 10 back keeps its height, where a comparison with the exact
// 9.75 would see a change.
void PropertyPanel::applyFont(const QFont& qf)
{
    forEach(QStringLiteral("字体"), [&](View* v) {
        const FrFont old = v->font();
        // Starting from a copy carries over what the dialog does not return, such as the colour.
        FrFont f = old;
        // Keep the template's own (Windows) name when the family was not changed.
        if (qf.family() != old.qfont().family())
            f.name = qf.family();
        // The height is kept while the size stays the one the dialog was given.
        if (std::abs(qf.pointSizeF() - chosenPointSize(old)) > 0.01)
            f.height = units::pointsToFontHeight(qf.pointSizeF());
        // Packs the flags into the bits fontCaption reads; bold with underline gives 1 | 4 = 5.
        f.style = (qf.bold() ? 1 : 0) | (qf.italic() ? 2 : 0) | (qf.underline() ? 4 : 0) | (qf.strikeOut() ? 8 : 0);
        v->setFont(f);
    }, false);
}

void PropertyPanel::rebuild()
{
    // Cleared before building, so that a signal arriving from here on can schedule another
    // rebuild.
    pending_ = false;
    auto* w = new QWidget;
    // Creating the layout on w is what makes f->parentWidget() return w in the builders. They
    // parent their widgets to it, so the old editors go away together with the old form.
    auto* f = new QFormLayout(w);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setLabelAlignment(Qt::AlignRight);
    // Selected objects win over a selected band, and the page is shown only when there is neither.
    if (!window_->selectedViews().empty())
        buildObject(f);
    else if (window_->selectedBand())
        buildBand(f);
    else
        buildPage(f);
    setWidget(w);   // deletes the previous one
}

// Needs a non-empty selection, which rebuild() has checked. The first selected object supplies the
// values shown and decides which editors appear, while edits go to the other selected objects as
// well, restricted to its kind where an attribute is kind-specific.
void PropertyPanel::buildObject(QFormLayout* f)
{
    const auto views = window_->selectedViews();
    View* v = views.front();
    const ViewKind kind = v->kind();
    QWidget* host = f->parentWidget();
    auto title = new QLabel(views.size() == 1 ? QStringLiteral("<b>%1</b>（%2）").arg(v->name(), kindCaption(kind))
                                              : QStringLiteral("<b>已选 %1 个对象</b>").arg(views.size()), host);
    f->addRow(title);

    // Adds a text row. A check of -1 means plain text; from 0 up it is an ExprMode value, and an
    // error label is added below the editor.
    auto line = [&](const QString& label, const QString& attr, const QString& value, int check = -1) {
        auto* e = new QLineEdit(value, host);
        e->setObjectName(attr);
        f->addRow(label, e);
        if (check >= 0) {
            auto* err = new QLabel(host);
            err->setStyleSheet(QStringLiteral("color:#c00000"));
            err->setWordWrap(true);
            f->addRow(QString(), err);
            auto run = [e, err, check] {
                const QString msg = expressionError(ExprMode(check), e->text());
                err->setText(msg.isEmpty() ? QString() : QStringLiteral("表达式错误：") + msg);
                err->setVisible(!msg.isEmpty());
                e->setStyleSheet(msg.isEmpty() ? QString() : QStringLiteral("QLineEdit{background:#ffe0e0;}"));
            };
            // The editor is the context object, so this connection ends with it. The label belongs
            // to the same form and is deleted in the same go.
            connect(e, &QLineEdit::textChanged, e, run);
            // Run once by hand so that an error already present in the stored expression shows as
            // soon as the form opens.
            run();
        }
        // Fires on Enter and on loss of focus, not on each key. The text is stored even when the
        // check reports an error, because the check only colours the field and shows the message.
        connect(e, &QLineEdit::editingFinished, this, [this, e, attr, label] { setAttr(label, attr, e->text()); });
        return e;
    };
    auto check = [&](const QString& label, const QString& attr, bool value, bool sameKind = true) {
        auto* c = new QCheckBox(label, host);
        c->setObjectName(attr);
        // Set before the signal is connected; otherwise filling the form would fire toggled and
        // count as an edit.
        c->setChecked(value);
        f->addRow(QString(), c);
        connect(c, &QCheckBox::toggled, this, [this, attr, label, sameKind](bool on) {
            setAttr(label, attr, units::formatBool(on), sameKind);
        });
        return c;
    };
    auto choice = [&](const QString& label, const QString& attr, const Choices& cs, const QString& current) {
        auto* c = new QComboBox(host);
        c->setObjectName(attr);
        for (const auto& [cap, val] : cs)
            c->addItem(cap, val);
        int i = c->findData(current);
        // A stored value missing from the list gets an entry of its own, so it is shown as it is
        // and can be picked again instead of appearing as some other choice.
        if (i < 0 && !current.isEmpty()) {
            c->addItem(current, current);
            i = c->count() - 1;
        }
        // findData gives -1 for an empty value without an entry, and the first entry is then
        // displayed. Nothing is written until the user picks something.
        c->setCurrentIndex(std::max(0, i));
        f->addRow(label, c);
        // activated is emitted for user choices only, so setCurrentIndex above could not trigger
        // it.
        connect(c, &QComboBox::activated, this, [this, c, attr, label](int) { setAttr(label, attr, c->currentData().toString()); });
        return c;
    };
    auto number = [&](const QString& label, const QString& attr, double value, double min, double max, int decimals) {
        auto* s = new QDoubleSpinBox(host);
        s->setObjectName(attr);
        // Range and decimals have to come before setValue, which clamps and rounds to them. With
        // the default range of 0 to 99.99, a larger value would be cut.
        s->setRange(min, max);
        s->setDecimals(decimals);
        s->setValue(value);
        f->addRow(label, s);
        connect(s, &QDoubleSpinBox::editingFinished, this, [this, s, attr, label] {
            forEach(label, [&](View* w) {
                // Objects that already hold the number are skipped; the tolerance absorbs floating
                // point noise.
                if (std::abs(w->number(attr) - s->value()) > 1e-9) w->setNumber(attr, s->value());
            });
        });
        return s;
    };
    // Adds a colour row. Alpha 0 means no colour, and allowNone adds a button that stores exactly
    // that. Both buttons write to all selected objects, whatever their kind.
    auto colorButton = [&](const QString& label, const QString& attr, const QColor& c, bool allowNone) {
        auto* row = new QWidget(host);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* b = new QPushButton(c.alpha() == 0 ? QStringLiteral("无") : c.name(), row);
        b->setObjectName(attr);
        b->setStyleSheet(colorStyle(c));
        h->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, attr, label, c] {
            // A transparent colour would be a poor starting point for the dialog, so white is
            // offered instead.
            const QColor n = QColorDialog::getColor(c.alpha() == 0 ? Qt::white : c, this, label);
            // getColor returns an invalid colour when the dialog is cancelled, and then nothing
            // changes. The report converts the colour to its own text form.
            if (n.isValid()) setAttr(label, attr, window_->report().colorText(n), false);
        });
        if (allowNone) {
            auto* none = new QPushButton(QStringLiteral("清除"), row);
            none->setMaximumWidth(48);
            h->addWidget(none);
            connect(none, &QPushButton::clicked, this, [this, attr, label] { setAttr(label, attr, window_->report().colorText(Qt::transparent), false); });
        }
        f->addRow(label, row);
    };

    // Name and geometry.
    if (views.size() == 1) {
        auto* name = new QLineEdit(v->name(), host);
        name->setObjectName(QStringLiteral("Name"));
        f->addRow(QStringLiteral("名称"), name);
        connect(name, &QLineEdit::editingFinished, this, [this, name] {
            const QString n = name->text().trimmed();
            // Read from the selection when the handler runs, so after a successful rename the same
            // editor starts from the new name.
            const QString old = window_->selection().value(0);
            if (n.isEmpty() || n == old) return;
            // Names must be unique across all components of the report, because forEach and the
            // other handlers find objects by name alone. A taken name is refused and the field
            // goes back to the old one.
            if (window_->report().findComponent(n)) {
                QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("名称“%1”已被使用").arg(n));
                name->setText(old);
                return;
            }
            window_->edit(QStringLiteral("名称"), [&] {
                window_->report().findObject(old)->setName(n);
            });
            // The selection is a list of names, so it still holds the old one after the rename and
            // has to be pointed at the new.
            window_->setSelection({n});
        });
    }
    const QRectF r = v->rectMm();
    const char* geo[4] = {"左", "上", "宽", "高"};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QDoubleSpinBox(host);
        s->setObjectName(QStringLiteral("geometry%1").arg(i));
        // Left and top may be negative, width and height may not.
        s->setRange(i < 2 ? -2000 : 0, 2000);
        s->setDecimals(2);
        s->setSingleStep(0.5);
        s->setSuffix(QStringLiteral(" mm"));
        const double val[4] = {r.left(), r.top(), r.width(), r.height()};
        s->setValue(val[i]);
        f->addRow(QString::fromUtf8(geo[i]), s);
        connect(s, &QDoubleSpinBox::editingFinished, this, [this, s, i] {
            // Only the component with index i changes, and each selected object receives the same
            // absolute value: entering 10 for left moves them all to 10 mm and leaves their widths
            // alone.
            forEach(QStringLiteral("位置"), [&](View* w) {
                const QRectF o = w->rectMm();
                double vals[4] = {o.left(), o.top(), o.width(), o.height()};
                // The field shows two decimals, so a difference below half of the last digit is
                // only display rounding. A stored 10.003 appears as 10.00, and leaving the field
                // must not move the object.
                if (std::abs(vals[i] - s->value()) < 0.005) return;
                static const char* attrs[4] = {"Left", "Top", "Width", "Height"};
                // Geometry is shown in millimetres but stored in pixels, hence the conversion on
                // the way back.
                w->setNumber(QString::fromLatin1(attrs[i]), units::mmToPx(s->value()));
            }, false);
        });
    }
    // The last argument lets these two reach every selected object, since they do not depend on
    // the kind.
    check(QStringLiteral("可见"), QStringLiteral("Visible"), v->visible(), false);
    check(QStringLiteral("打印"), QStringLiteral("Printable"), v->printable(), false);

    const bool hasFont = kind == ViewKind::Memo || kind == ViewKind::Barcode || kind == ViewKind::Barcode2D || kind == ViewKind::Rich;
    if (hasFont) {
        auto* fb = new QPushButton(fontCaption(v->font()), host);
        fb->setObjectName(QStringLiteral("Font"));
        f->addRow(QStringLiteral("字体"), fb);
        // The handler keeps the name and not v, and looks the object up on each click; if it has
        // gone by then, the click does nothing.
        const QString vn = v->name();
        connect(fb, &QPushButton::clicked, this, [this, vn] {
            View* cur = window_->report().findObject(vn);
            if (!cur) return;
            bool ok = false;
            QFont shown = cur->font().qfont();
            // The dialog must be given the same size that applyFont compares with, otherwise
            // confirming it unchanged would rewrite the height.
            shown.setPointSizeF(chosenPointSize(cur->font()));
            const QFont qf = QFontDialog::getFont(&ok, shown, this, QStringLiteral("字体"));
            if (ok) applyFont(qf);
        });
        colorButton(QStringLiteral("字体颜色"), QStringLiteral("Font.Color"), v->font().color, false);
    }

    switch (kind) {
    case ViewKind::Memo: {
        // The casts in these cases rest on kind alone, so each case label has to match the class
        // it casts to.
        auto* m = static_cast<MemoView*>(v);
        auto* row = new QWidget(host);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* e = new QLineEdit(m->text(), row);
        e->setObjectName(QStringLiteral("Text"));
        auto* more = new QPushButton(QStringLiteral("…"), row);
        more->setMaximumWidth(30);
        more->setToolTip(QStringLiteral("文本和表达式编辑器"));
        h->addWidget(e, 1);
        h->addWidget(more);
        f->addRow(QStringLiteral("文本"), row);
        auto* err = new QLabel(host);
        err->setStyleSheet(QStringLiteral("color:#c00000"));
        err->setWordWrap(true);
        f->addRow(QString(), err);
        auto run = [e, err] {
            const QString msg = expressionError(ExprMode::Text, e->text());
            err->setText(msg.isEmpty() ? QString() : QStringLiteral("表达式错误：") + msg);
            err->setVisible(!msg.isEmpty());
        };
        connect(e, &QLineEdit::textChanged, e, run);
        run();
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            forEach(QStringLiteral("文本"), [&](View* w) {
                // Valid because forEach was called with its default sameKindOnly, which passes on
                // only objects of the kind this form was built for.
                auto* mm = static_cast<MemoView*>(w);
                if (mm->text() != e->text()) mm->setText(e->text());
            });
        });
        connect(more, &QPushButton::clicked, this, [this, n = m->name()] { window_->editObjectText(n); });
        // The bound field is shown for information and has no editor here.
        if (!m->dataField().isEmpty())
            f->addRow(QStringLiteral("字段"), new QLabel(QStringLiteral("%1.%2").arg(m->dataSetName(), m->dataField()), host));
        choice(QStringLiteral("水平对齐"), QStringLiteral("HAlign"), kHAlign, m->attr(u"HAlign"));
        choice(QStringLiteral("垂直对齐"), QStringLiteral("VAlign"), kVAlign, m->attr(u"VAlign"));
        check(QStringLiteral("自动换行"), QStringLiteral("WordWrap"), m->wordWrap());
        // The angle is turned into text so that findData can match it: 90 selects "90°", while 45
        // would be added by choice() as an extra entry.
        choice(QStringLiteral("旋转"), QStringLiteral("Rotation"), kRotation, QString::number(m->rotation()));
        choice(QStringLiteral("显示格式"), QStringLiteral("DisplayFormat.Kind"), kFormat, m->displayKind());
        line(QStringLiteral("格式串"), QStringLiteral("DisplayFormat.FormatStr"), m->displayFormat());
        check(QStringLiteral("隐藏零值"), QStringLiteral("HideZeros"), m->hideZeros());
        break;
    }
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: {
        auto* b = static_cast<BarcodeView*>(v);
        // Written in the spelling the templates use; only types the engine draws.
        static const char* const k1D[] = {"bcCode128", "bcCodeEAN13", "bcCodeEAN8", "bcCodeEAN128", "bcCode39",
            "bcCode39Extended", "bcCode93", "bcCode93Extended", "bcCodeUPC_A", "bcCodeUPC_E0", "bcCodeUPC_E1",
            "bcCodeUPC_Supp2", "bcCodeUPC_Supp5", "bcCode_2_5_interleaved", "bcCode_2_5_industrial", "bcCode_2_5_matrix",
            "bcCodeCodabar", "bcCodeMSI", "bcCodePostNet", "bcCode128A", "bcCode128B", "bcCode128C"};
        static const char* const k2D[] = {"bcCodeQR", "bcCodeDataMatrix", "bcCodePDF417", "bcCodeAztec", "bcCodeMaxiCode"};
        Choices types;
        // Taking the array by auto& keeps its length, so the loop works for both lists although
        // their sizes differ.
        auto addTypes = [&](auto& list) {
            for (const char* t : list) {
                const QString name = QString::fromLatin1(t);
                // The caption drops the six characters of "bcCode": "bcCodeQR" is listed as "QR"
                // and stored in full.
                if (isSupportedBarType(name))
                    types.push_back({name.mid(6), name});
            }
        };
        if (kind == ViewKind::Barcode2D) addTypes(k2D); else addTypes(k1D);
        // If the object has a type that was filtered out above, choice() still lists it as the
        // current value.
        choice(QStringLiteral("条码类型"), QStringLiteral("BarType"), types, b->barType());
        // An invalid expression is reported under the field while typing; the cast is needed
        // because the parameter is an int with -1 as "off".
        auto* ex = line(QStringLiteral("表达式"), QStringLiteral("Expression"), b->expression(), int(ExprMode::Expression));
        ex->setPlaceholderText(QStringLiteral("<frxDBDataset1.\"条码\">"));
        auto* more = new QPushButton(QStringLiteral("编辑表达式…"), host);
        f->addRow(QString(), more);
        connect(more, &QPushButton::clicked, this, [this, n = b->name()] { window_->editObjectText(n); });
        line(QStringLiteral("固定内容"), QStringLiteral("Text"), b->attr(u"Text"));
        choice(QStringLiteral("旋转"), QStringLiteral("Rotation"), kRotation, QString::number(b->rotation()));
        number(QStringLiteral("缩放"), QStringLiteral("Zoom"), b->zoom(), 0.1, 20, 2);
        check(QStringLiteral("显示文字"), QStringLiteral("ShowText"), b->showText());
        check(QStringLiteral("自动大小"), QStringLiteral("AutoSize"), b->autoSize());
        if (kind == ViewKind::Barcode) {
            check(QStringLiteral("计算校验位"), QStringLiteral("CalcCheckSum"), b->calcCheckSum());
            number(QStringLiteral("宽窄比"), QStringLiteral("WideBarRatio"), b->wideBarRatio(), 2, 3, 2);
        } else {
            choice(QStringLiteral("纠错级别"), QStringLiteral("BarProperties.ErrorLevels"), kQrLevel, b->errorLevel());
            choice(QStringLiteral("编码"), QStringLiteral("BarProperties.Encoding"), kQrEncoding, b->encoding());
            choice(QStringLiteral("代码页"), QStringLiteral("BarProperties.CodePage"),
                   {{"默认", "0"}, {"936（GB18030）", "936"}, {"65001（UTF-8）", "65001"}}, QString::number(b->codePage()));
            number(QStringLiteral("静区"), QStringLiteral("BarProperties.QuietZone"), b->quietZone(), 0, 50, 0);
        }
        colorButton(QStringLiteral("条颜色"), QStringLiteral("ColorBar"), b->barColor(), false);
        break;
    }
    case ViewKind::Picture: {
        auto* p = static_cast<PictureView*>(v);
        // Each value holds data set and field joined by a line feed, while the caption uses a dot.
        // Splitting at the line feed still works when one of the names contains a dot.
        Choices fields = {{"（无）", ""}};
        for (const auto& ds : window_->dataSets())
            for (const QString& fl : ds.fields)
                fields.push_back({ds.name + QLatin1Char('.') + fl, ds.name + QLatin1Char('\n') + fl});
        const QString cur = p->dataField().isEmpty() ? QString() : p->dataSetName() + QLatin1Char('\n') + p->dataField();
        auto* c = new QComboBox(host);
        c->setObjectName(QStringLiteral("DataField"));
        for (const auto& [cap, val] : fields)
            c->addItem(cap, val);
        int i = c->findData(cur);
        // A link to a field that is not offered now is added as an entry, so the form shows what
        // the object really holds.
        if (i < 0 && !cur.isEmpty()) { c->addItem(QString(cur).replace(QLatin1Char('\n'), QLatin1Char('.')), cur); i = c->count() - 1; }
        c->setCurrentIndex(std::max(0, i));
        f->addRow(QStringLiteral("图片字段"), c);
        connect(c, &QComboBox::activated, this, [this, c] {
            const QStringList parts = c->currentData().toString().split(QLatin1Char('\n'));
            forEach(QStringLiteral("图片字段"), [&](View* w) {
                // "Orders\nPhoto" splits into two parts and sets the link. The "none" entry is an
                // empty string, which splits into one part, so both names become empty and the
                // link is cleared.
                const QString ds = parts.size() == 2 ? parts[0] : QString(), fl = parts.size() == 2 ? parts[1] : QString();
                w->setAttr(QStringLiteral("DataSet"), ds);
                w->setAttr(QStringLiteral("DataSetName"), ds);
                w->setAttr(QStringLiteral("DataField"), fl);
                // Called inside the same edit, so the report knows the data set as part of the
                // step that links to it.
                if (!ds.isEmpty()) window_->report().ensureDataset(ds);
            });
        });
        auto* load = new QPushButton(QStringLiteral("载入图片…"), host);
        f->addRow(QString(), load);
        connect(load, &QPushButton::clicked, this, [this] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("载入图片"), QString(),
                                                              QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
            if (file.isEmpty()) return;
            QFile in(file);
            // The limit of 16 MiB (16777216 bytes) is tested before readAll, so a huge file is
            // never loaded into memory.
            if (!in.open(QIODevice::ReadOnly) || in.size() > 16 * 1024 * 1024) {
                QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("无法读取图片"));
                return;
            }
            const QByteArray bytes = in.readAll();
            // Decoding only proves that the data is an image. The file's own bytes are stored, not
            // a re-encoded copy.
            if (QImage::fromData(bytes).isNull()) {
                QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("不是可用的图片文件"));
                return;
            }
            forEach(QStringLiteral("载入图片"), [&](View* w) { static_cast<PictureView*>(w)->setPictureData(bytes); });
        });
        check(QStringLiteral("保持比例"), QStringLiteral("KeepAspectRatio"), p->keepAspectRatio());
        check(QStringLiteral("拉伸"), QStringLiteral("Stretched"), p->stretched());
        check(QStringLiteral("居中"), QStringLiteral("Center"), p->center());
        break;
    }
    case ViewKind::Line:
        check(QStringLiteral("斜线"), QStringLiteral("Diagonal"), static_cast<LineView*>(v)->diagonal());
        break;
    case ViewKind::Shape:
        choice(QStringLiteral("形状"), QStringLiteral("Shape"), kShape, v->attr(u"Shape"));
        number(QStringLiteral("圆角"), QStringLiteral("Curve"), static_cast<ShapeView*>(v)->curve(), 0, 100, 1);
        break;
    case ViewKind::CheckBox: {
        auto* c = static_cast<CheckBoxView*>(v);
        check(QStringLiteral("选中"), QStringLiteral("Checked"), c->checked());
        line(QStringLiteral("表达式"), QStringLiteral("Expression"), c->expression(), int(ExprMode::Expression));
        choice(QStringLiteral("选中样式"), QStringLiteral("CheckStyle"), kCheckStyle, c->attr(u"CheckStyle"));
        colorButton(QStringLiteral("勾选颜色"), QStringLiteral("CheckColor"), c->checkColor(), false);
        break;
    }
    // Rich and Unknown end up here: they have no settings of their own in this form, just a label
    // with the class name.
    default:
        f->addRow(new QLabel(QStringLiteral("类 %1：原样保留，不打印").arg(v->className()), host));
        break;
    }

    // Frame and fill.
    if (kind != ViewKind::Unknown) {
        const FrFrame fr = v->frame();
        // Lines and shapes get no side boxes, only width, style and colour.
        if (kind != ViewKind::Line && kind != ViewKind::Shape) {
            auto* sides = new QWidget(host);
            auto* h = new QHBoxLayout(sides);
            h->setContentsMargins(0, 0, 0, 0);
            const char* names[4] = {"左", "右", "上", "下"};
            for (int i = 0; i < 4; ++i) {
                auto* c = new QCheckBox(QString::fromUtf8(names[i]), sides);
                c->setObjectName(QStringLiteral("Frame.Typ%1").arg(i));
                // Box i stands for bit i of the set: left 1, right 2, top 4, bottom 8. The order
                // of names must stay in step with these bits.
                c->setChecked(fr.sides & (1 << i));
                h->addWidget(c);
                connect(c, &QCheckBox::toggled, this, [this, i](bool on) {
                    forEach(QStringLiteral("边框"), [&](View* w) {
                        // Starts from the sides of each object itself, so one box changes one side
                        // and the rest may differ between objects. With left and top set (5),
                        // ticking bottom gives 13; unticking left then gives 12.
                        int s = w->frame().sides;
                        s = on ? (s | (1 << i)) : (s & ~(1 << i));
                        w->setAttr(QStringLiteral("Frame.Typ"), units::formatSet(s));
                    }, false);
                });
            }
            f->addRow(QStringLiteral("边框"), sides);
        }
        // Width and style are written to objects of the first one's kind, the colour below to the
        // whole selection.
        number(kind == ViewKind::Line ? QStringLiteral("线宽(px)") : QStringLiteral("边框宽(px)"), QStringLiteral("Frame.Width"),
               fr.widthPx, 0.1, 50, 1);
        choice(kind == ViewKind::Line ? QStringLiteral("线型") : QStringLiteral("边框线型"), QStringLiteral("Frame.Style"), kFrameStyle, fr.style);
        colorButton(kind == ViewKind::Line ? QStringLiteral("线颜色") : QStringLiteral("边框颜色"), QStringLiteral("Frame.Color"), fr.color, false);
        if (kind != ViewKind::Line) {
            // Templates store the fill either as Fill.BackColor or as Color; write the one present.
            const QString fillAttr = v->has(u"Fill.BackColor") || !v->has(u"Color") ? QStringLiteral("Fill.BackColor") : QStringLiteral("Color");
            // Fill.BackColor is used when both attributes or neither are present. This is the one
            // colour row that can be cleared.
            colorButton(QStringLiteral("填充"), fillAttr, v->fill(), true);
        }
    }
}

// Needs a selected band, which rebuild() has tested. The handlers keep its name and not the
// pointer.
void PropertyPanel::buildBand(QFormLayout* f)
{
    Band* b = window_->selectedBand();
    QWidget* host = f->parentWidget();
    // The label renders HTML, so the caption is escaped to keep characters such as < visible as
    // text.
    f->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(bandCaption(b).toHtmlEscaped()), host));
    auto* h = new QDoubleSpinBox(host);
    h->setObjectName(QStringLiteral("Height"));
    h->setRange(0, 2000);
    h->setDecimals(2);
    h->setSuffix(QStringLiteral(" mm"));
    h->setValue(b->heightMm());
    f->addRow(QStringLiteral("高度"), h);
    const QString name = b->name();
    connect(h, &QDoubleSpinBox::editingFinished, this, [this, h, name] { window_->setBandHeight(name, h->value()); });
    // Only these two band types get the data rows. Without a data set the fixed record count is
    // shown in its place.
    if (b->type() == BandType::MasterData || b->type() == BandType::DetailData) {
        f->addRow(QStringLiteral("数据集"), new QLabel(b->dataSetName().isEmpty() ? QStringLiteral("无（记录数 %1）").arg(b->rowCount())
                                                                                  : b->dataSetName(), host));
        if (b->columns() > 1)
            f->addRow(QStringLiteral("列"), new QLabel(QStringLiteral("%1 列，列宽 %2 mm，间距 %3 mm").arg(b->columns())
                                                          .arg(b->columnWidthMm(), 0, 'f', 1).arg(b->columnGapMm(), 0, 'f', 1), host));
        if (!b->filter().isEmpty())
            f->addRow(QStringLiteral("过滤"), new QLabel(b->filter(), host));
    }
    auto* more = new QPushButton(QStringLiteral("栏属性…"), host);
    f->addRow(QString(), more);
    connect(more, &QPushButton::clicked, this, [this, name] { window_->editBand(name); });
    auto* del = new QPushButton(QStringLiteral("删除此栏"), host);
    f->addRow(QString(), del);
    // Deletes by selection, not by name: this form is shown while no object is selected, so the
    // band is what the selection refers to.
    connect(del, &QPushButton::clicked, this, [this] { window_->deleteSelection(); });
}

void PropertyPanel::buildPage(QFormLayout* f)
{
    QWidget* host = f->parentWidget();
    const auto& pages = window_->report().pages();
    const int idx = window_->currentPage();
    // With no such page, for instance index 0 in a report without pages, the form stays empty,
    // printer and copies included.
    if (idx >= int(pages.size()))
        return;
    const ReportPage* p = pages[size_t(idx)].get();
    f->addRow(new QLabel(QStringLiteral("<b>页面 %1</b>").arg(p->name()), host));
    f->addRow(QStringLiteral("纸张"), new QLabel(QStringLiteral("%1 × %2 mm %3").arg(p->paperWidthMm()).arg(p->paperHeightMm())
                                                    .arg(p->landscape() ? QStringLiteral("横向") : QStringLiteral("纵向")), host));
    f->addRow(QStringLiteral("边距"), new QLabel(QStringLiteral("左 %1 右 %2 上 %3 下 %4").arg(p->leftMarginMm()).arg(p->rightMarginMm())
                                                    .arg(p->topMarginMm()).arg(p->bottomMarginMm()), host));
    auto* setup = new QPushButton(QStringLiteral("页面设置…"), host);
    f->addRow(QString(), setup);
    connect(setup, &QPushButton::clicked, this, [this] { window_->pageSetup(); });
    const Report& r = window_->report();
    // Printer and copies belong to the whole report, not the page, and are changed through the
    // report options.
    f->addRow(QStringLiteral("打印机"), new QLabel(PrinterDisplay(r.printerName()), host));
    f->addRow(QStringLiteral("份数"), new QLabel(QString::number(r.copies()), host));
    auto* opts = new QPushButton(QStringLiteral("报表选项…"), host);
    f->addRow(QString(), opts);
    connect(opts, &QPushButton::clicked, this, [this] { window_->reportOptions(); });
}

} // namespace report
