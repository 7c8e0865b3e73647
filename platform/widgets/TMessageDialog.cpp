// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TMessageDialog.h"

#include "platform/widgets/CentreOnScreen.h"
#include "platform/widgets/OwnTitleBar.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include <array>

namespace {
struct ButtonKind {
    TMsgDlgBtn button;
    const char* caption;
    QMessageBox::ButtonRole role;
    TModalResult result;
};
constexpr std::array buttonKinds{
    ButtonKind{mbYes, "Yes", QMessageBox::YesRole, mrYes},
    ButtonKind{mbNo, "No", QMessageBox::NoRole, mrNo},
    ButtonKind{mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    ButtonKind{mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
};

// The window the box blocks: the box stands over it, so the desktop keeps the two together, lists
// no task of the box's own and offers no way to hide it alone. A box over another box stands on
// that one.
QWidget* BlockedWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (Application && Application->MainForm())
        return Application->MainForm()->Handle();
    return nullptr;
}
}  // namespace

TMessageDialog::TMessageDialog(const QString& text, const QString& caption, QMessageBox::Icon icon,
                               unsigned buttons, int helpContext)
    : box_(BlockedWindow())
{
    box_.setIcon(icon);
    box_.setWindowTitle(caption);
    // Messages carry file names; none of it is markup.
    box_.setTextFormat(Qt::PlainText);
    box_.setText(text);
    box_.setProperty("HelpContext", helpContext);
    for (const ButtonKind& k : buttonKinds)
        if (buttons & k.button) {
            // Our own captions: the platform's standard ones may carry accelerators or translations.
            QPushButton* b = box_.addButton(QString::fromLatin1(k.caption), k.role);
            b->setProperty("ModalResult", static_cast<int>(k.result));
        }
}

int TMessageDialog::Execute()
{
    // Qt would centre a parentless box over the window it was opened from, guessing the frame.
    UseOwnTitleBarWhereNeeded(box_);
    box_.adjustSize();
    CentreOnScreen(box_);
    box_.exec();
    const QAbstractButton* clicked = box_.clickedButton();
    return clicked ? clicked->property("ModalResult").toInt() : mrCancel;
}

int MessageDlg(const QString& message, TMsgDlgType type, unsigned buttons, int helpContext)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    switch (type) {
    case TMsgDlgType::mtWarning:
        icon = QMessageBox::Warning;
        caption = QStringLiteral("Warning");
        break;
    case TMsgDlgType::mtError:
        icon = QMessageBox::Critical;
        caption = QStringLiteral("Error");
        break;
    case TMsgDlgType::mtInformation:
        icon = QMessageBox::Information;
        caption = QStringLiteral("Information");
        break;
    case TMsgDlgType::mtConfirmation:
        icon = QMessageBox::Question;
        caption = QStringLiteral("Confirm");
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    TMessageDialog dialog(message, caption, icon, buttons, helpContext);
    return dialog.Execute();
}
