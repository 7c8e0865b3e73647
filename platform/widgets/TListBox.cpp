// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TListBox.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TListBoxModel.h"
#include "platform/widgets/TPropertyTable.h"

TListBox::TListBox(TComponent* owner, QWidget* parent) : TControl(owner, new TListBoxView(parent), true)
{
    view_ = static_cast<TListBoxView*>(Widget());
    model_ = new TListBoxModel(items_, view_);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A list box clips a long line at its edge rather than shortening it with an ellipsis.
    view_->setTextElideMode(Qt::ElideNone);
    view_->setModel(model_);
}

TListBox::~TListBox()
{
    // The model dies with the view and lets go of the items as it goes, so the view must go
    // while the items are still here.
    delete Widget();
}

int TListBox::ItemHeight() const noexcept
{
    return view_->RowHeight();
}

void TListBox::SetItemHeight(int height)
{
    if (height <= 0)
        throw EFormError("ItemHeight must be positive");
    view_->SetRowHeight(height);
}

int TListBox::ItemIndex() const
{
    const QModelIndex i = view_->currentIndex();
    return i.isValid() && view_->selectionModel()->isSelected(i) ? i.row() : -1;
}

bool TListBox::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TListBox> table[] = {
        {"ItemHeight", TFormValue::Integer, [](TListBox& l, const TFormValue& v) { l.SetItemHeight(v.ToInt()); }},
        {"Sorted", TFormValue::Boolean, [](TListBox& l, const TFormValue& v) { l.SetSorted(v.ToBool()); }},
    };
    return SetFromTable(*this, table, name, value) || TControl::SetProperty(name, value);
}
