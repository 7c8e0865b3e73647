// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The file dialog for opening. It keeps its settings for the run and builds a new dialog for
// each Execute, so nothing of the last use (name, picked file) shows again. FileName is 8-bit,
// as our file operations take it; the dialog starts from it and leaves the chosen name there,
// or leaves it untouched when cancelled.
#include "platform/widgets/TComponent.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <string>

class TOpenDialog : public TComponent {
public:
    TOpenDialog(TComponent* owner, QWidget* parent);

    QString ClassName() const override { return QStringLiteral("TOpenDialog"); }
    const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    // Modal. True when the user confirmed a name.
    bool Execute();

    bool SetProperty(const QString& name, const TFormValue& value) override;

protected:
    TOpenDialog(TComponent* owner, QWidget* parent, QFileDialog::AcceptMode mode);

private:
    void SetFilter(const QString& filter);

    // The window the dialog stands over, not the part of it that holds the controls.
    QPointer<QWidget> parent_;
    QFileDialog::AcceptMode mode_;
    QFileDialog::FileMode fileMode_ = QFileDialog::AnyFile;
    bool overwritePrompt_ = false;
    QStringList filters_;
    QString defaultExt_;
    QString title_;
    QString initialDir_;
    std::string fileName_;
};
