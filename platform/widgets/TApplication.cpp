#include "platform/widgets/TApplication.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TWork.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TMessageDialog.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <new>
#include <exception>
#include <system_error>
#include <thread>

TApplication* Application = nullptr;

namespace {
// Exceptions must not unwind through Qt; anything a handler let slip is stopped here.
class GuardedQApplication final : public QApplication {
public:
    GuardedQApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application)
                Application->HandleException();
            return false;
        }
    }
};

// While a command works: no input reaches the windows, so nothing is clicked twice or entered
// again. Escape and closing the window stop the command instead.
class BusyInput final : public QObject {
public:
    BusyInput() { qApp->installEventFilter(this); }
    ~BusyInput() override { qApp->removeEventFilter(this); }

    bool CloseRequested() const noexcept { return closeRequested_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A box that came up meanwhile (a failure outside the command) must still be answerable.
        if (QApplication::activeModalWidget())
            return false;
        switch (event->type()) {
        case QEvent::Close:
            if (IsWindow(watched)) {
                closeRequested_ = true;
                Work::RequestCancel();
                event->ignore();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                Work::RequestCancel();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    static bool IsWindow(const QObject* o)
    {
        if (o->isWindowType())
            return true;
        const auto* w = qobject_cast<const QWidget*>(o);
        return w && w->isWindow();
    }

    bool closeRequested_ = false;
};

// The designer's fonts, as the fonts that share their looks and metrics closest here.
void InstallFontSubstitutes()
{
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
    for (const char* family : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromLatin1(family), sans);
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), qt_(std::make_unique<GuardedQApplication>(argc, argv))
{
    Application = this;
    qt_->setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    // Forms before the Qt application they live in.
    DestroyComponents();
    mainForm_ = nullptr;
    qt_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    InstallFontSubstitutes();
}

void TApplication::SetTitle(const QString& title)
{
    title_ = title;
    QCoreApplication::setApplicationName(title);
}

void TApplication::SetIcon(const QIcon& icon)
{
    QApplication::setWindowIcon(icon);
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    Guarded([this] { mainForm_->Show(); });
    if (!terminated_)
        qt_->exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::RunBusy(const std::function<void()>& work,
                           const std::function<void(std::chrono::milliseconds)>& tick)
{
    Work::Reset();
    std::exception_ptr failure;
    const auto run = [&]() noexcept {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    std::atomic<bool> finished{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            run();
            finished.store(true, std::memory_order_release);
            dispatcher->wakeUp();
        });
    } catch (const std::system_error&) {
        // No thread to be had (a limit on memory or threads): the work still runs, only the
        // window is not live meanwhile.
        run();
    }
    bool closeRequested = false;
    if (worker.joinable()) {
        BusyInput input;
        QTimer timer;
        QElapsedTimer clock;
        clock.start();
        if (tick)
            QObject::connect(&timer, &QTimer::timeout, [&] {
                // Only the display of progress: a failure here must not stop the wait.
                try {
                    tick(std::chrono::milliseconds(clock.elapsed()));
                } catch (...) {
                }
            });
        timer.start(50);
        // Not a QEventLoop: one that was asked to quit before (the application's end) would not
        // run at all, and the work has to be waited for anyway.
        while (!finished.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        worker.join();
        closeRequested = input.CloseRequested();
    }
    Work::Reset();
    if (closeRequested)
        Terminate();
    if (failure)
        std::rethrow_exception(failure);
}

void TApplication::Synchronize(const std::function<void()>& f)
{
    if (QThread::currentThread() == qt_->thread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        qt_.get(),
        [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void TApplication::HandleException() noexcept
{
    std::string message;
    try {
        throw;
    } catch (const EAbort&) {
        // The user stopped the command; that needs no box.
        return;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        // The library's own text for this says nothing to a user.
        message = "Out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    try {
        ShowException(message);
    } catch (...) {
        // Not even a box could be shown; the terminal is all that is left.
        std::fprintf(stderr, "%s\n", MessageWithFullStop(message).c_str());
    }
}

void TApplication::ShowException(const std::string& message)
{
    TMessageDialog box(QString::fromLocal8Bit(MessageWithFullStop(message)), title_, QMessageBox::Critical, mbOK);
    box.Execute();
}

void TApplication::Guarded(const std::function<void()>& f) noexcept
{
    try {
        f();
    } catch (...) {
        if (Application) {
            Application->HandleException();
        } else {
            try {
                throw;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "Unknown exception\n");
            }
        }
    }
}
