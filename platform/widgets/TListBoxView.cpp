// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TListBoxView.h"

#include <QAccessible>
#include <QPainter>
#include <QTimer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>

TListBoxView::TListBoxView(QWidget* parent) : QAbstractItemView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Readers hear of the view's changes through Qt's own events; each does nothing while no
// assistive technology listens.
void TListBoxView::TellReaders(QAccessible::Event type, int row)
{
    QAccessibleEvent event(this, type);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void TListBoxView::TellCurrent(const QModelIndex& current)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus())
        TellReaders(QAccessible::Focus, current.row());
}

void TListBoxView::setModel(QAbstractItemModel* model)
{
    disconnect(refilled_);
    QAbstractItemView::setModel(model);
    if (model)
        refilled_ = connect(model, &QAbstractItemModel::modelReset, this, [this] {
            // The view's own reset has told readers of the new rows; the new count (the
            // description) is ours to tell. Orca 48 keeps a table's row count until a child of it
            // comes or goes, and Qt's reset tells of neither: the first new row is told as new.
            // A list left empty has no row to tell of.
            if (!QAccessible::isActive())
                return;
            TellReaders(QAccessible::DescriptionChanged);
            if (this->model() && this->model()->rowCount(rootIndex()) > 0)
                TellReaders(QAccessible::ObjectCreated, 0);
        });
}

void TListBoxView::SetRowHeight(int height)
{
    rowHeight_ = std::max(1, height);
    updateGeometries();
    viewport()->update();
}

int TListBoxView::Rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TListBoxView::FirstRow() const
{
    return verticalScrollBar()->value();
}

int TListBoxView::PageRows() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

// Rows far off screen lie beyond what a widget coordinate holds; they are clamped, still off it.
QRect TListBoxView::RowRect(qint64 row) const
{
    const qint64 top = (row - FirstRow()) * rowHeight_;
    const auto y = static_cast<int>(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2));
    return QRect(0, y, viewport()->width(), rowHeight_);
}

QRect TListBoxView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    return RowRect(index.row());
}

void TListBoxView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int page = PageRows();
    int first = FirstRow();
    switch (hint) {
    case PositionAtTop:
        first = row;
        break;
    case PositionAtBottom:
        first = row - page + 1;
        break;
    case PositionAtCenter:
        first = row - page / 2;
        break;
    case EnsureVisible:
        if (row < first)
            first = row;
        else if (row >= first + page)
            first = row - page + 1;
        break;
    }
    verticalScrollBar()->setValue(first);
}

void TListBoxView::reset()
{
    QAbstractItemView::reset();
    verticalScrollBar()->setValue(0);
}

QModelIndex TListBoxView::indexAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const qint64 row = qint64{FirstRow()} + point.y() / rowHeight_;
    if (row >= Rows())
        return {};
    return model()->index(static_cast<int>(row), 0, rootIndex());
}

QModelIndex TListBoxView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = Rows();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    qint64 row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= PageRows();
        break;
    case MovePageDown:
        row += PageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    default:
        return current;
    }
    return model()->index(static_cast<int>(std::clamp<qint64>(row, 0, rows - 1)), 0, rootIndex());
}

int TListBoxView::verticalOffset() const
{
    return static_cast<int>(std::min<qint64>(qint64{FirstRow()} * rowHeight_, INT_MAX));
}

void TListBoxView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    QModelIndex top = indexAt(QPoint(0, std::max(0, r.top())));
    if (!top.isValid())
        return;
    QModelIndex bottom = indexAt(QPoint(0, r.bottom()));
    if (!bottom.isValid())
        bottom = model()->index(Rows() - 1, 0, rootIndex());
    selectionModel()->select(QItemSelection(top, bottom), flags);
}

QRegion TListBoxView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int first = FirstRow();
    const int last = first + PageRows();
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += RowRect(top).united(RowRect(bottom));
    }
    return region;
}

void TListBoxView::paintEvent(QPaintEvent*)
{
    if (!model())
        return;
    QPainter painter(viewport());
    // An empty list with the focus shows it where its first line would be, as its rows show it
    // on the current line; else nothing on screen says where the keys go.
    if (Rows() == 0 && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(viewport());
        focus.rect = RowRect(0);
        focus.backgroundColor = viewport()->palette().color(viewport()->backgroundRole());
        focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const bool focus = hasFocus() && currentIndex().isValid();
    const int rows = Rows();
    const int height = viewport()->height();
    int row = FirstRow();
    for (int y = 0; row < rows && y < height; ++row, y += rowHeight_) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = QRect(0, y, viewport()->width(), rowHeight_);
        option.state = base;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == currentIndex())
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Qt repaints only the current line on a change of focus, and an empty list has none.
void TListBoxView::focusInEvent(QFocusEvent* event)
{
    // Qt makes the first line current as the focus comes in; a reader hears of it once, below.
    comingIn_ = true;
    QAbstractItemView::focusInEvent(event);
    comingIn_ = false;
    viewport()->update();
    // Qt tells of the list's own focus once the view has taken it, after the current line's: a
    // reader would stay on the list and never say the line. The line's focus goes after Qt's.
    if (QAccessible::isActive())
        QTimer::singleShot(0, this, [this] { TellCurrent(currentIndex()); });
}

void TListBoxView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    viewport()->update();
}

void TListBoxView::updateGeometries()
{
    const int page = PageRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, Rows() - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    QAbstractItemView::updateGeometries();
}

void TListBoxView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TListBoxView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (!comingIn_)
        TellCurrent(current);
}

void TListBoxView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    // One event per row a user chose or left; a wide range gets one event for the whole list.
    const auto tell = [this](const QItemSelection& selection, QAccessible::Event type) {
        for (const QItemSelectionRange& range : selection) {
            if (range.height() == 1)
                TellReaders(type, range.top());
            else
                TellReaders(QAccessible::SelectionWithin);
        }
    };
    tell(deselected, QAccessible::SelectionRemove);
    tell(selected, QAccessible::SelectionAdd);
}

