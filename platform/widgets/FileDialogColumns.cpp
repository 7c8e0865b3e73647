// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/FileDialogColumns.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {
// What the name column keeps at least, in average characters.
constexpr int NameColumnCharacters = 24;

// True when the dialog or its parts changed size, and so want fitting again once laid out anew.
bool Fit(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // In the list mode the columns are not shown; they are fitted when the detail mode shows them.
    if (!tree || !tree->model() || !tree->isVisible())
        return false;
    QHeaderView* header = tree->header();
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // Public as the view's, protected as the tree's.
        const int wanted = std::max(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column), header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted)
            header->resizeSection(column, wanted);
        others += header->sectionSize(column);
    }
    const int name = std::max(header->sectionSizeHint(0), tree->fontMetrics().averageCharWidth() * NameColumnCharacters);
    const int listNeeds = name + others + tree->verticalScrollBar()->sizeHint().width() + 2 * tree->frameWidth();

    // The places get what they show, and give up what more they have (a stored width) while
    // the list lacks room.
    bool changed = false;
    int missing = std::max(0, listNeeds - tree->width());
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (sidebar && splitter && splitter->count() == 2) {
        const int wanted = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + sidebar->verticalScrollBar()->sizeHint().width();
        const QList<int> sizes = splitter->sizes();
        const int total = sizes[0] + sizes[1];
        const int places = std::max(wanted, std::min(sizes[0], total - listNeeds));
        if (places != sizes[0]) {
            splitter->setSizes({places, std::max(0, total - places)});
            changed = true;
        }
        missing = std::max(0, places + listNeeds - total);
    }
    // The name takes what the others leave, so no column lies beyond the view's right edge.
    header->resizeSection(0, std::max(name, tree->viewport()->width() - others));
    const QScreen* screen = dialog.screen();
    const int spare = screen ? screen->availableGeometry().width() - dialog.frameGeometry().width() : missing;
    const int grow = std::min(missing, spare);
    if (grow > 0) {
        dialog.resize(dialog.width() + grow, dialog.height());
        changed = true;
    }
    return changed;
}

class Fitter final : public QObject {
public:
    explicit Fitter(QFileDialog& dialog) : QObject(&dialog), dialog_(dialog)
    {
        dialog.installEventFilter(this);
        if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
            tree->installEventFilter(this);
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            connect(model, &QFileSystemModel::directoryLoaded, this, [this] { Later(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            Later();
        return false;
    }

private:
    // Once the view has laid out the rows just listed.
    void Later()
    {
        QTimer::singleShot(0, this, [this] {
            if (Fit(dialog_))
                Later();
        });
    }

    QFileDialog& dialog_;
};
}  // namespace

void FitFileDialogColumns(QFileDialog& dialog)
{
    new Fitter(dialog);
}
