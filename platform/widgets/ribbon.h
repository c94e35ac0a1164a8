#pragma once
// The ribbon of the main window: an application menu button and a tab bar over
// stacked tool pages; pages hold captioned groups of large and small buttons.
// Buttons carry the object names the main window gives its commands.

#include <QFrame>
#include <QIcon>
#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace vrn {

class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    RibbonGroup(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }
    // Large: icon above the caption, a whole column. Small: icon beside the caption,
    // three to a column.
    QToolButton* addLargeButton(const QString& objectName, const QString& caption, const QIcon& icon = {});
    QToolButton* addSmallButton(const QString& objectName, const QString& caption, const QIcon& icon = {});
    // A button that opens a menu of further commands.
    QToolButton* addDropDownButton(const QString& objectName, const QString& caption, QMenu* menu,
                                   const QIcon& icon = {}, bool large = true);
private:
    QToolButton* make(const QString& objectName, const QString& caption, const QIcon& icon, bool large);
    QString caption_;
    QGridLayout* grid_;
    int column_ = 0;
    int smallRow_ = 0;
};

class RibbonPage : public QWidget {
    Q_OBJECT
public:
    explicit RibbonPage(QWidget* parent = nullptr);
    RibbonGroup* addGroup(const QString& caption);
    QList<RibbonGroup*> groups() const { return groups_; }
private:
    QHBoxLayout* row_;
    QList<RibbonGroup*> groups_;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    explicit Ribbon(QWidget* parent = nullptr);
    RibbonPage* addPage(const QString& caption);
    int pageCount() const;
    RibbonPage* page(int i) const;
    QString pageCaption(int i) const;
    int currentPage() const;
    void setCurrentPage(int i);
    QTabBar* tabBar() const { return tabs_; }
    // The application button ("系统") and its menu (not owned when given a parent).
    QToolButton* applicationButton() const { return appButton_; }
    void setApplicationMenu(QMenu* menu);
    void setApplicationButtonText(const QString& text);
    // A command button of any page by object name.
    QToolButton* button(const QString& objectName) const;
Q_SIGNALS:
    void currentPageChanged(int index);
private:
    QToolButton* appButton_;
    QTabBar* tabs_;
    QStackedWidget* stack_;
};

} // namespace vrn
