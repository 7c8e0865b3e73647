// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a screen reader sees of a list box: a one-column table whose rows are list items, made only
// for the rows a reader asks about, so ten million lines cost nothing until one is read. Through
// the table interface a reader gets the count, the selection and each item's place in the list.
// A table and not a list: Orca counts a list's items by asking for every one of them in turn,
// each time the focus comes into it, about a thousand a second; a table it counts by its rows.
// Every function here does nothing while no assistive technology listens.
#include <QAccessibleWidget>
#include <QItemSelection>

#include <unordered_map>

class TListBoxView;

class TListBoxAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // Makes the list boxes' interfaces known to Qt: once for each application object, which
    // forgets them. The view itself tells readers of its changes through Qt's events.
    static void Install();

    explicit TListBoxAccessible(TListBoxView* view);
    ~TListBoxAccessible() override;

    QAccessible::Role role() const override { return QAccessible::Table; }
    // The description is the item count, so a refill has something to announce.
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    int selectedCellCount() const override { return selectedRowCount(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    TListBoxView* View() const;
    // The items a reader asked for, by row; they go when the rows change under them.
    void DropItems();

    mutable std::unordered_map<int, QAccessible::Id> items_;
};
