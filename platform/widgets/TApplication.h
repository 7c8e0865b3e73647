// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application object: the Qt application behind it, the forms it owns, the event loop, and
// the failure box that every exception leaving an event handler ends in.
#include "platform/widgets/TComponent.h"

#include <QApplication>
#include <QIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class DesktopLookFollower;
class QTranslator;
class TForm;

class TApplication : public TComponent {
public:
    // There is one; it is `Application` while it lives.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString ClassName() const override { return QStringLiteral("TApplication"); }

    // Starts every helper thread that the painting and the commands hand work to, and keeps
    // them: one that could not start later, under a memory limit, would leave its piece undone
    // and the window waiting for it. Call it once the application exists, while there is room.
    // False when one could not start; then Qt's thread pool waits at the end for a piece that
    // never runs, so only std::_Exit can end the process.
    static bool StartHelperThreads() noexcept;
    // How many threads StartHelperThreads starts; also before the application exists.
    static int HelperThreadCount() noexcept;

    // Installs what the forms' stored layouts take for granted, such as their font families,
    // and the desktop's dark or high-contrast look. Before the forms: their system colours are
    // the palette's.
    void Initialize();
    // The failure box's caption. Not Qt's display name: Qt would append that to every window
    // caption.
    const QString& Title() const noexcept { return title_; }
    void SetTitle(const QString& title);
    void SetIcon(const QIcon& icon);
    // The desktop's id of the program, which names its menu entry: the X11 window class and the
    // Wayland app id, so docks find the entry and its icon.
    void SetDesktopFileName(const QString& id);
    // Qt's own texts (the standard dialogs, their buttons and menus) in the user's language,
    // where Qt has them; our own texts are not Qt's and stay as they are.
    void LoadQtTranslations();

    // The first form created is the main form; closing it ends the program.
    template <class F>
    void CreateForm(F*& reference)
    {
        auto form = std::make_unique<F>(this);
        reference = form.get();
        if (!mainForm_)
            mainForm_ = reference;
        InsertComponent(std::move(form));
    }
    TForm* MainForm() const noexcept { return mainForm_; }

    // Shows the main form and dispatches events until Terminate.
    void Run();
    // The loop stops once the event in hand is done.
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }

    // Runs `work` on a thread of its own while events go on being dispatched here, so that the
    // windows paint and answer the desktop. Meanwhile user input reaches no window: Escape asks
    // the work to stop (Work::RequestCancel), and a close request does that too and then ends
    // the program. `tick` runs here every few tens of milliseconds with the time so far. What
    // `work` throws is thrown here, EAbort for a cancel.
    void RunBusy(const std::function<void()>& work,
                 const std::function<void(std::chrono::milliseconds)>& tick = {});
    // From the work of RunBusy: runs `f` on the windows' thread, waits for it and throws here
    // what it threw. Called on that thread, it just runs `f`.
    void Synchronize(const std::function<void()>& f);

    // Call only inside a catch block: shows the exception being handled in the failure box, or
    // hands its text to OnException when one is set. A cancel shows nothing.
    void HandleException() noexcept;
    // The failure box with this text. A failure while a failure box is up, or one that leaves
    // no memory for a box, goes to standard error instead.
    void ShowException(const std::string& text) noexcept;
    // In place of the failure box, for front ends without a person to answer it.
    std::function<void(const std::string& text)> OnException;

private:
    void TakeReserve() noexcept;

    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QTranslator> qtTranslator_;
    std::unique_ptr<DesktopLookFollower> look_;
    QString title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool showingFailure_ = false;
    // Memory given back just before an "Out of memory." box, so the box can be built.
    void* reserve_ = nullptr;
};

extern TApplication* Application;
