// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TListBoxAccessible.h"

#include "platform/widgets/LineCount.h"
#include "platform/widgets/TListBoxView.h"

#include <QItemSelectionModel>
#include <QPointer>

namespace {

// One row of the list as a reader sees it. It has no QObject, so the table registers it with Qt
// and deletes it in DropItems; the view is held through a QPointer so that isValid turns false
// once the view is gone.
class ItemAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ItemAccessible(TListBoxView* view, int row) : view_(view), row_(row) {}

    // A row left past the end after the list shrinks, for example row 5 of a list now holding 3
    // lines, is reported invalid until DropItems removes it.
    bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        // A reader says nothing for an empty name; the list shows nothing there.
        const QString line = Index().data(Qt::DisplayRole).toString();
        return line.isEmpty() ? QStringLiteral("пустая строка") : line;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = view_->visualRect(Index());
        // visualRect is in viewport coordinates; readers expect screen coordinates, so the
        // top-left corner is mapped to global.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = view_->hasFocus() && view_->currentIndex() == Index();
        // Rows far outside the visible page get a clamped rectangle from the view, which still
        // lies off the viewport and so is reported offscreen.
        s.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(Index()));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the table-cell interface is offered; indexOfChild and readers use it to get the
        // row.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(Index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<TListBoxView> view_;
    int row_;
};

// Qt asks the factory for every object that needs an interface; returning null for anything that
// is not a TListBoxView leaves those objects to Qt's other factories.
QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* view = dynamic_cast<TListBoxView*>(object))
        return new TListBoxAccessible(view);
    return nullptr;
}

}  // namespace

void TListBoxAccessible::Install()
{
    // Qt forgets its factories with each application object; it takes each one only once.
    QAccessible::installFactory(&Factory);
}

TListBoxAccessible::TListBoxAccessible(TListBoxView* view) : QAccessibleWidget(view, QAccessible::Table) {}

TListBoxAccessible::~TListBoxAccessible()
{
    DropItems();
}

TListBoxView* TListBoxAccessible::View() const
{
    return static_cast<TListBoxView*>(widget());
}

QString TListBoxAccessible::text(QAccessible::Text t) const
{
    // An explicitly set description wins; only an empty one is replaced by the line count.
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty())
        return LineCount(childCount());
    return QAccessibleWidget::text(t);
}

int TListBoxAccessible::childCount() const
{
    const TListBoxView* view = View();
    return view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
}

QAccessibleInterface* TListBoxAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Reusing the id keeps one interface per row, so a reader sees the same object each time it
    // asks. If Qt no longer knows the id, a new item is made and its id replaces the stale one.
    if (const auto found = items_.find(index); found != items_.end())
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(found->second))
            return item;
    auto* item = new ItemAccessible(View(), index);
    // Registering places the item in Qt's cache and returns the id that DropItems later deletes.
    items_[index] = QAccessible::registerAccessibleInterface(item);
    return item;
}

int TListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Only our items have us as parent, and the interfaces Qt hands out are never const.
    auto* item = const_cast<QAccessibleInterface*>(child);
    // Only items with this table as their parent and a table-cell interface count; the row then
    // comes from that interface.
    if (!item || item->parent() != this || !item->tableCellInterface())
        return -1;
    return item->tableCellInterface()->rowIndex();
}

QAccessibleInterface* TListBoxAccessible::childAt(int x, int y) const
{
    const TListBoxView* view = View();
    // The point arrives in screen coordinates and is mapped to the viewport before the row under
    // it is looked up.
    const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* TListBoxAccessible::focusChild() const
{
    const QModelIndex current = View()->currentIndex();
    // No child has focus unless the view itself holds it.
    return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

void* TListBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* TListBoxAccessible::cellAt(int row, int column) const
{
    return column == 0 ? child(row) : nullptr;
}

// A list box selects one row at most, so these walk no more than one range.
int TListBoxAccessible::selectedRowCount() const
{
    return static_cast<int>(selectedRows().size());
}

QList<QAccessibleInterface*> TListBoxAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows())
        cells << child(row);
    return cells;
}

QList<int> TListBoxAccessible::selectedRows() const
{
    QList<int> rows;
    // Each selection range is expanded into its rows; under single selection this yields at most
    // one row.
    if (const QItemSelectionModel* model = View()->selectionModel())
        for (const QItemSelectionRange& range : model->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows << row;
    return rows;
}

bool TListBoxAccessible::isRowSelected(int row) const
{
    const TListBoxView* view = View();
    return view->selectionModel() && view->selectionModel()->isRowSelected(row, view->rootIndex());
}

// As a click on the row: it becomes the current and the selected one.
bool TListBoxAccessible::selectRow(int row)
{
    if (row < 0 || row >= childCount())
        return false;
    TListBoxView* view = View();
    // Going through setCurrentIndex means the view's currentChanged also tells readers of the
    // move.
    view->setCurrentIndex(view->model()->index(row, 0, view->rootIndex()));
    return true;
}

bool TListBoxAccessible::unselectRow(int row)
{
    TListBoxView* view = View();
    // This also returns false when the view has no selection model, since isRowSelected checks for
    // one.
    if (!isRowSelected(row))
        return false;
    view->selectionModel()->select(view->model()->index(row, 0, view->rootIndex()), QItemSelectionModel::Deselect);
    return true;
}

void TListBoxAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // The rows under every item made so far may hold other lines now.
    DropItems();
}

void TListBoxAccessible::DropItems()
{
    // Only ids that Qt still knows are deleted. The destructor calls this so that no item outlives
    // the table it names as its parent.
    for (const auto& [row, id] : items_)
        if (QAccessible::accessibleInterface(id))
            QAccessible::deleteAccessibleInterface(id);
    items_.clear();
}
