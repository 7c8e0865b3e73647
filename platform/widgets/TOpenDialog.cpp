#include "platform/widgets/TOpenDialog.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TPropertyTable.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent) : TOpenDialog(owner, parent, QFileDialog::AcceptOpen) {}

TOpenDialog::TOpenDialog(TComponent* owner, QWidget* parent, QFileDialog::AcceptMode mode)
    : TComponent(owner), dialog_(new QFileDialog(parent))
{
    dialog_->setAcceptMode(mode);
    // A name need not exist: opening a missing file is for the caller to report.
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog_->setSizeGripEnabled(true);
}

TOpenDialog::~TOpenDialog()
{
    delete dialog_.data();
}

bool TOpenDialog::Execute()
{
    const QString start = QFile::decodeName(QByteArray::fromStdString(fileName_));
    if (start.isEmpty()) {
        // selectFile ignores an empty name, and Qt's own dialog would offer the last one again.
        if (auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->clear();
        // The file picked last time would still be selected in the list, and a selection wins
        // over a typed name that the list does not show yet: the new name would be ignored.
        for (QAbstractItemView* view : dialog_->findChildren<QAbstractItemView*>())
            if (view->selectionModel())
                view->selectionModel()->clear();
    } else {
        dialog_->selectFile(start);
    }
    const int result = dialog_->exec();
    // Qt's name completer may still pop up once a folder it asked for has loaded, over our
    // window, and eat the next click. Detached, it cannot; the name field takes it back when it
    // next has the focus.
    if (auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && edit->completer())
        edit->completer()->setWidget(nullptr);
    if (result != QDialog::Accepted)
        return false;
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty())
        return false;
    fileName_ = QFile::encodeName(files.first()).toStdString();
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
    dialog_->setNameFilters(filters);
}

namespace {
// What a stored option asks of Qt's dialog.
enum class TOption { None, OverwritePrompt, FileMustExist };
}  // namespace

bool TOpenDialog::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TOpenDialog> table[] = {
        {"Filter", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.SetFilter(v.ToString()); }},
        // Stored as "*.txt" or "txt"; Qt wants the bare suffix.
        {"DefaultExt", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) {
             QString ext = v.ToString();
             while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
                 ext.remove(0, 1);
             d.dialog_->setDefaultSuffix(ext);
         }},
        {"Title", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.dialog_->setWindowTitle(v.ToString()); }},
        {"InitialDir", TFormValue::String, [](TOpenDialog& d, const TFormValue& v) { d.dialog_->setDirectory(v.ToString()); }},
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
                     d.dialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
                 else if (option == TOption::FileMustExist)
                     d.dialog_->setFileMode(QFileDialog::ExistingFile);
             }
         }},
    };
    return SetFromTable(*this, table, name, value) || TComponent::SetProperty(name, value);
}
