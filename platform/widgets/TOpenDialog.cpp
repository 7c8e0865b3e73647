#include "platform/widgets/TOpenDialog.h"

#include "platform/widgets/EFormError.h"

#include <QFile>
#include <QFileInfo>

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent) : TOpenDialog(owner, parent, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent, QFileDialog::AcceptMode mode)
    : TComponent(owner), parent_(parent), mode_(mode)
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
    // exist: a typed name of a missing file never comes back to be reported.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSizeGripEnabled(true);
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

bool TOpenDialog::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Filter")) {
        SetFilter(value.ToString());
    } else if (name == QLatin1String("DefaultExt")) {
        // Stored as "*.txt" or "txt"; the bare suffix is what goes on a name.
        QString ext = value.ToString();
        while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        defaultExt_ = ext;
    } else if (name == QLatin1String("Title")) {
        title_ = value.ToString();
    } else if (name == QLatin1String("InitialDir")) {
        initialDir_ = value.ToString();
    } else if (name == QLatin1String("FileName")) {
        fileName_ = QFile::encodeName(value.ToString()).toStdString();
    } else if (name == QLatin1String("Options")) {
        for (const QString& o : value.ToSet()) {
            if (o == QLatin1String("ofOverwritePrompt"))
                overwritePrompt_ = true;
            else if (o == QLatin1String("ofFileMustExist"))
                fileMode_ = QFileDialog::ExistingFile;
            // Qt's dialogs have no read-only box to hide and are always resizable.
            else if (o != QLatin1String("ofHideReadOnly") && o != QLatin1String("ofEnableSizing"))
                throw EFormError("unsupported dialog option " + o.toStdString());
        }
    } else {
        return TComponent::SetProperty(name, value);
    }
    return true;
}
