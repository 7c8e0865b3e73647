// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The list box's view: rows of one height, laid out by arithmetic. Qt's own list view keeps a
// position for every row and walks them all on each reset, which is seconds at ten million
// lines; this one costs the same for ten lines or ten million. It scrolls by whole rows.
#include <QAbstractItemView>
#include <QAccessible>

class TListBoxView final : public QAbstractItemView {
public:
    explicit TListBoxView(QWidget* parent);

    void SetRowHeight(int height);
    int RowHeight() const noexcept { return rowHeight_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void setModel(QAbstractItemModel* model) override;
    // A new content is shown from its first line, with no current row and nothing selected.
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    // The focus is drawn, also in an empty list; coming into the list, a reader hears the
    // current line, not only the list.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    // Screen readers hear of these as Qt's own lists tell them.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    int Rows() const;
    int FirstRow() const;
    // Rows that fit whole; at least one, so that paging always moves.
    int PageRows() const;
    QRect RowRect(qint64 row) const;
    void TellReaders(QAccessible::Event type, int row = -1);
    void TellCurrent(const QModelIndex& current);

    int rowHeight_ = 13;
    bool comingIn_ = false;
    QMetaObject::Connection refilled_;
};
