#pragma once
// What a dialog with a fixed frame shows of it: the border icons it asks of the
// window manager, a size that does not change, and no minimising or maximising
// (undone when the window manager does it through a button it drew anyway).
#include "tests/support/waituntil.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace vrntest {

inline constexpr Qt::WindowFlags kBorderIcons =
    Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
// The single border with only the system menu and its close box.
inline constexpr Qt::WindowFlags kSystemMenuOnly = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Checks a shown dialog; icons are the border icons it should ask for.
inline void expectFixedFrame(QWidget* d, Qt::WindowFlags icons)
{
    EXPECT_EQ(d->windowType(), Qt::Dialog);
    EXPECT_EQ(d->windowFlags() & kBorderIcons, icons);
    EXPECT_TRUE(d->windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "a fixed size";
    const QSize shown = d->size();
    d->showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !d->isMinimized(); })) << "minimising is undone";
    d->showMaximized();
    EXPECT_TRUE(waitUntil([&] { return !d->isMaximized(); })) << "maximising is undone";
    EXPECT_EQ(d->size(), shown);
}

} // namespace vrntest
