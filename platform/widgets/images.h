#pragma once
// The main window's image lists that other windows draw from: tree nodes
// (0 node, 1 selected node) and the tool-bar list whose images 9, 10 and 11
// mark the row states 0 waiting, 1 done and 2 failed. They live without a
// main window, so those windows work in tests too.

#include <QIcon>
#include <QVector>

inline constexpr int kMyTreeNodeImage = 0;
inline constexpr int kMyTreeSelectedImage = 1;
inline constexpr int kMyRowWaitingImage = 9;
inline constexpr int kMyRowDoneImage = 10;
inline constexpr int kMyRowFailedImage = 11;

struct MyImages {
    static const QVector<QIcon>& tree();     // cxImgs_Tree
    static const QVector<QIcon>& toolbar();  // cxImgs_Toolbar
    // The tool-bar image of a row state (0, 1, 2); a null icon for others.
    static QIcon rowState(int state);
    // The program's own icon (a barcode), for the window frames and child windows.
    static QIcon application();
};
