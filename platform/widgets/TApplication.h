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

class TForm;

class TApplication : public TComponent {
public:
    // There is one; it is `Application` while it lives.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString ClassName() const override { return QStringLiteral("TApplication"); }

    // Installs what the forms' stored layouts take for granted, such as their font families.
    void Initialize();
    // The failure box's caption and the program's name to the desktop. Not Qt's display name:
    // Qt would append that to every window caption.
    const QString& Title() const noexcept { return title_; }
    void SetTitle(const QString& title);
    void SetIcon(const QIcon& icon);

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

    // Call only inside a catch block: shows the exception being handled in the failure box.
    void HandleException() noexcept;
    void ShowException(const std::string& message);
    // Runs `f`; whatever it throws goes to the failure box instead of unwinding into Qt.
    static void Guarded(const std::function<void()>& f) noexcept;

private:
    std::unique_ptr<QApplication> qt_;
    QString title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;
