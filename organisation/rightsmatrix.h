#pragma once
// The operator rights of one staff member as a grid of module rows (1..19) by
// operation columns (2 浏览 .. 7 打印): what was loaded (the base marks), what
// is shown now (the current marks) and which cells differ. Applying the changes
// turns them into appended and deleted rows of the member's xt_authoritydetail
// table, whose change list travels with the staff record.

#include <QString>
#include <QStringList>

#include <array>

namespace vrn {
class MemTable;
}

class RightsMatrix {
public:
    static constexpr int kRows = 19;      // module rows 1..19 (RightCode table)
    static constexpr int kFirstOp = 2;    // 浏览
    static constexpr int kLastOp = 7;     // 打印

    // Every mark empty, nothing displayed (before a load).
    void prepare();
    // Marks the codes as loaded (base and current). A code that is not "01" +
    // three-digit row 1..19 + two-digit operation 2..7 is skipped; returns how many were skipped.
    int load(const QStringList& codes);
    // The operation columns are shown: from now on toggles and bulk commands act.
    void display() { m_displayed = true; }
    bool displayed() const { return m_displayed; }

    bool granted(int row, int col) const;
    bool base(int row, int col) const;
    bool changed(int row, int col) const;
    static bool isDataCell(int row, int col);

    // A left press on a data cell: the cell flips.
    void toggle(int row, int col);
    // 添加/清除 所有权限, 本行 (row 0: nothing), 本列 (column 0 or 1: nothing).
    void setAll(bool on);
    void setRow(int row, bool on);
    void setColumn(int col, bool on);

    // MyRightsChanged: at least one cell differs from its base mark.
    bool hasChanges() const;
    int grantedChanges() const;
    int revokedChanges() const;

    // MyApplyRightChanges: a granted cell appends a row (tablecode only) when the
    // code is not there yet, a revoked one deletes its row; then the current marks
    // become the base. False (nothing changed) when the table is not open.
    bool apply(vrn::MemTable& rights);

    // "0100303" for row 3, column 3.
    static QString code(int row, int col);

private:
    void set(int row, int col, bool on);
    std::array<std::array<bool, 8>, kRows + 1> m_cur{}, m_base{};
    bool m_displayed = false;
};
