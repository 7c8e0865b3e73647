// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The modal message box: an icon, a text, a row of buttons. Centred on the screen, and standing
// over the window it blocks.
#include <QMessageBox>
#include <QString>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3 };

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class TMessageDialog {
public:
    // `buttons` is a set of TMsgDlgBtn. The help context rides on the box as its "HelpContext"
    // property; no help file is named, so F1 shows nothing.
    TMessageDialog(const QString& text, const QString& caption, QMessageBox::Icon icon, unsigned buttons,
                   int helpContext = 0);

    // The TModalResult of the button pressed; mrCancel when the box was closed otherwise.
    int Execute();

private:
    QMessageBox box_;
};

// The box of the given kind, captioned by the kind ("Information", "Error", ...).
int MessageDlg(const QString& message, TMsgDlgType type, unsigned buttons, int helpContext);
