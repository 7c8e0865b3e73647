// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The main window: two lists, the buttons that load, sort and save them, and the status bar.
// Its layout is the stored form file Unit1.dfm.
#include "lines/LineLists.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TListBox.h"
#include "platform/widgets/TOpenDialog.h"
#include "platform/widgets/TSaveDialog.h"
#include "platform/widgets/TStatusBar.h"

#include <functional>
#include <memory>
#include <string>

class TForm1 : public TForm {
public:  // published: bound by name to the stored layout
    TListBox* ListBox1 = nullptr;
    TButton* Button1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TListBox* ListBox2 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TButton* Button4 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TButton* Button5 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void FormShow(TObject* Sender);

public:
    static constexpr const char* LayoutResource = ":/ui/Unit1.dfm";

    explicit TForm1(TComponent* Owner);
    // Another layout file in place of the stored one; throws EFormError if it does not fit.
    TForm1(TComponent* Owner, const QString& layout);

    QString ClassName() const override { return QStringLiteral("TForm1"); }
    // The original list (ListBox1's items) and the alphabetical list (ListBox2's).
    TLineLists& Lists() noexcept { return *lists_; }
    // The line the status bar shows.
    QString StatusText() const;
    // What the buttons do once their dialogs have a name; the window stays live meanwhile and
    // Escape cancels. Failures are thrown, EAbort for a cancel.
    void LoadFile(const std::string& fileName);
    void Transfer();
    void SaveFile(const std::string& fileName);

protected:
    void Publish(TPublished& published) override;

private:
    // Runs the work of a command off this thread, with its progress in the status bar; a reader
    // hears `cancelled` when Escape stops it.
    void RunCommand(const std::function<void()>& work, const QString& cancelled);
    // Builds a refill off this thread, puts it in place on it, and lets the old lines go off it
    // again: freeing a few hundred megabytes takes longer than the window may stand still.
    void RunRefill(const std::function<TLineLists::TRefill()>& build, const QString& cancelled);

    std::unique_ptr<TLineLists> lists_;
};

extern TForm1* Form1;
