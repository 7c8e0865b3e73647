// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TOpenDialog.h"

#include "platform/widgets/OwnTitleBar.h"
#include "platform/widgets/EFormError.h"
#include "platform/widgets/FileDialogColumns.h"
#include "platform/widgets/TPropertyTable.h"

#include <QFile>
#include <QFileInfo>

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent) : TOpenDialog(owner, parent, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent, QFileDialog::AcceptMode mode)
    : TComponent(owner), parent_(parent ? parent->window() : nullptr), mode_(mode)
{
}

bool TOpenDialog::Execute()
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(mode_);
    // A name need not exist: opening a missing file is for the caller to report.
    dialog.setFileMode(fileMode_);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt_);
    // Qt's own dialog on every desktop. GTK's chooser, GNOME's native one, opens only files that
    // exist: a typed name of a missing file never comes back to be reported. Its save chooser
    // drops the spaces at either end of a typed name.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSizeGripEnabled(true);
    UseOwnTitleBarWhereNeeded(dialog);
    FitFileDialogColumns(dialog);
    dialog.setNameFilters(filters_);
    if (!title_.isEmpty())
        dialog.setWindowTitle(title_);
    if (!initialDir_.isEmpty())
        dialog.setDirectory(initialDir_);
    if (!fileName_.empty())
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(fileName_)));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    QString name = files.first();
    // Qt's dialogs would append the extension to any name without one, so that an existing
    // README could not be opened; it goes only on a name that names no file.
    if (!defaultExt_.isEmpty()) {
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink() && !info.fileName().contains(QLatin1Char('.')))
            name += QLatin1Char('.') + defaultExt_;
    }
    fileName_ = QFile::encodeName(name).toStdString();
    return true;
}

void TOpenDialog::SetFilter(const QString& filter)
{
    // "Text|*.txt|All|*.*": each description shows with its patterns, as Qt's dialogs expect.
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() % 2 != 0)
        throw EFormError("a filter needs a pattern after every description");
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    filters_ = filters;
}

namespace {
// What a stored option asks of Qt's dialog.
enum class TOption { None, OverwritePrompt, FileMustExist };
}  // namespace

bool TOpenDialog::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TOpenDialog> table[] = {
        {"Filter", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.SetFilter(v.ToString()); }},
        // Stored as "*.txt" or "txt"; the bare suffix is what goes on a name.
        {"DefaultExt", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) {
             QString ext = v.ToString();
             while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
                 ext.remove(0, 1);
             d.defaultExt_ = ext;
         }},
        {"Title", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.title_ = v.ToString(); }},
        {"InitialDir", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.initialDir_ = v.ToString(); }},
        {"FileName", TFormValue::String,
         [](TOpenDialog& d, const TFormValue& v) { d.fileName_ = QFile::encodeName(v.ToString()).toStdString(); }},
        {"Options", TFormValue::Set, [](TOpenDialog& d, const TFormValue& v) {
             for (const QString& o : v.ToSet()) {
                 // Qt's dialogs have no read-only box to hide and are always resizable.
                 const auto option = IdentToValue<TOption>({{"ofOverwritePrompt", TOption::OverwritePrompt},
                                                            {"ofFileMustExist", TOption::FileMustExist},
                                                            {"ofHideReadOnly", TOption::None},
                                                            {"ofEnableSizing", TOption::None}},
                                                           o, "unsupported dialog option");
                 if (option == TOption::OverwritePrompt)
                     d.overwritePrompt_ = true;
                 else if (option == TOption::FileMustExist)
                     d.fileMode_ = QFileDialog::ExistingFile;
             }
         }},
    };
    return SetFromTable(*this, table, name, value) || TComponent::SetProperty(name, value);
}
