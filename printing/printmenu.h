#pragma once
// Printing from the product catalogue: the style menu of 手工打印 and the
// print of the selected products (one job for all, or one job a product).

#include "printjob.h"

#include <QList>
#include <QString>

class QMenu;
class QWidget;
struct TMyGridView;

// The catalogue's print right and its refusal.
inline constexpr const char* kMyGoodsPrintRight = "0100907";
QString MyGoodsPrintRefusal();
// True when the operator holds 0100907; otherwise shows the refusal.
bool MyCheckGoodsPrintRight(QWidget* parent);

// Rebuilds PM_Print (the old menu is dropped): one item per class 0 style,
// default styles first, object name "DefaultName_<RecID>", caption the style
// name (no accelerators of its own), data RecID, and the style's type in the
// "flag2" property. A choice calls onChoose(type, RecID).
QMenu* MyBuildPrintMenu(QWidget* owner, QMenu*& PM_Print, std::function<void(int type, int style)> onChoose);
// What 手工打印 says when the local store has no product style, and where they come from.
QString MyNoPrintStyleText();
// 手工打印: the right, the rebuilt menu popped up under the button. False when
// refused, or when there is no style (said with MyNoPrintStyleText).
bool MyPopupPrintMenu(QWidget* owner, QWidget* button, QMenu*& PM_Print, std::function<void(int type, int style)> onChoose);

// The condition of a type 0 job over products: " a.goodsid=<first> or a.goodsid=<next> ...".
QString MyGoodsCondition(const QList<qint64>& ids);
// The selected rows' goodsid from the last selected row up to the first (grid order).
QList<qint64> MySelectedGoodsIds(const TMyGridView& view, const QString& keyField = QStringLiteral("goodsid"));

// Prints the products selected in view with style RecID of type `type`: type 0
// one job over all of them, other types one job per product in turn. Each
// product printed gets +1 on printqty in the view's table once its job's
// output produced a page. Right 0100907 is checked first. Returns the jobs queued.
int PrintSelection(QWidget* window, TMyGridView& view, int type, int style);
