#pragma once
// Windows of other subsystems that the core opens (the connection, login,
// update and main windows at start-up; the picture manager, picture export
// and operation log through the openers) are made through factories that
// those subsystems register under the window's class name. The core thus
// builds and is tested before them, with stub windows in the tests.
//
// Arguments travel as a QVariantMap, keyed by the member names the opener
// sets ("OpenMode", "LoginMode", "ReferBillType", "ReferMasterId",
// "ReferDetailId", "OpenerView", "OpenerTable", "BillId", "LogFlag");
// pointers as QVariant::fromValue(static_cast<void*>(p)) (see MyArgPointer).

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>

class QWidget;

class WindowRegistry {
public:
    using Factory = std::function<QWidget*(QWidget* parent, const QVariantMap& args)>;
    static WindowRegistry& instance();

    void registerFactory(const QString& className, Factory factory);
    void unregisterFactory(const QString& className);
    bool has(const QString& className) const;
    // A new window, or nullptr when none is registered.
    QWidget* create(const QString& className, QWidget* parent = nullptr, const QVariantMap& args = {}) const;
    void clear();

private:
    QHash<QString, Factory> m_factories;
};

// Makes the window, shows it modally (exec for a QDialog, else a local loop
// until it closes), frees it. False when no factory is registered.
bool MyShowModal(const QString& className, QWidget* parent = nullptr, const QVariantMap& args = {});

// Helpers for pointer arguments.
inline QVariant MyPointerArg(const void* p) { return QVariant::fromValue(const_cast<void*>(p)); }
template <class T>
T* MyArgPointer(const QVariantMap& args, const QString& key)
{
    return static_cast<T*>(args.value(key).value<void*>());
}
