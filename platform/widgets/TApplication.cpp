// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TApplication.h"

#include "platform/core/work/Exceptions.h"
#include "platform/core/work/TWork.h"
#include "platform/core/work/WorkerThreads.h"
#include "platform/widgets/DesktopLook.h"
#include "platform/widgets/EventGuard.h"
#include "platform/widgets/HighContrastStyle.h"
#include "platform/widgets/OwnTitleBar.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TListBoxAccessible.h"
#include "platform/widgets/ScreenReader.h"
#include "platform/widgets/TMessageDialog.h"
#include "platform/widgets/WaylandTeardown.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#if KV_QT_GUI_THREAD_POOL
#include <QtCore/private/qthreadpool_p.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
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

// While a command works the keys reach no widget, so nothing is pressed twice or entered
// again; Escape stops the command. They are stopped at the widgets, not at the application:
// a screen reader's bridge hears them there first, and a reader that never hears Escape pressed
// echoes nothing.
class BusyKeys final : public QObject {
public:
    BusyKeys()
    {
        for (QWidget* w : QApplication::allWidgets())
            w->installEventFilter(this);
    }
    // Qt drops a deleted filter from every object it watched.

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (QApplication::activeModalWidget())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                Work::RequestCancel();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
        }
    }
};

// Nor does the mouse or any other input; closing the window stops the command instead.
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

// Qt reports a thread that could not start only in a warning, on the thread that started it.
QtMessageHandler handlerBeforeStart = nullptr;
std::atomic<bool> threadStartFailed{false};

void NoteThreadStartFailure(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QThread::start:")))
        threadStartFailed = true;
    handlerBeforeStart(type, context, message);
}

// Qt's painter and image conversions split their work over a pool of Qt's and wait for the
// pieces: the global pool up to Qt 6.5, a pool of Qt Gui's own after it. A pool thread that
// fails to start takes its piece with it, and the painter waits for ever; an idle one that
// expires has to start again later. So each pool gets all its threads now, and keeps them.
bool StartPoolThreads(QThreadPool* pool)
{
    // None while an application ends.
    if (!pool)
        return true;
    pool->setExpiryTimeout(-1);
    const int n = pool->maxThreadCount();
    struct Gate {
        QSemaphore started, open;
    };
    // Shared: the pieces may still be leaving the gate after this returns.
    const auto gate = std::make_shared<Gate>();
    threadStartFailed = false;
    handlerBeforeStart = qInstallMessageHandler(NoteThreadStartFailure);
    // Each piece holds its thread until all have started, so each needs a thread of its own.
    for (int i = 0; i < n && !threadStartFailed; ++i)
        pool->start([gate] {
            gate->started.release();
            gate->open.acquire();
        });
    qInstallMessageHandler(handlerBeforeStart);
    const bool started = !threadStartFailed;
    if (started)
        gate->started.acquire(n);
    gate->open.release(n);
    return started;
}

bool StartPoolThreads()
{
#if KV_QT_GUI_THREAD_POOL
    // Private to Qt, which has no public way to it.
    if (!StartPoolThreads(QThreadPoolPrivate::qtGuiInstance()))
        return false;
#endif
    return StartPoolThreads(QThreadPool::globalInstance());
}

// Qt 6 moved the file types' names ("Folder", "Drive", "%1 File") to a class new in Qt 6, and a
// catalogue made for Qt 5's classes has them only under the file dialog's (Debian 12's Russian
// one does): there the type column would say "Folder" in English.
class QtTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", source, disambiguation, n);
        return text;
    }
};

std::unique_ptr<QApplication> MakeQtApplication(int& argc, char** argv)
{
    TurnOffQtWindowFrames();
    // A box placed before it shows is given its platform window, and Qt would then give one to
    // every child of the window the box stands over: each control an X window of its own, which
    // desktop tools take for the window under the pointer.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    return std::make_unique<GuardedQApplication>(argc, argv);
}

// Enough for a failure box: its widgets, its text laid out, its window's pixels.
constexpr std::size_t FailureBoxReserve = std::size_t{8} << 20;

void PrintFailure(const std::string& text) noexcept
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), qt_(MakeQtApplication(argc, argv))
{
    Application = this;
    SetFailureReporter([]() noexcept { Application->HandleException(); });
    // Qt forgets the factories of reader interfaces with each application object.
    TListBoxAccessible::Install();
    qt_->setQuitOnLastWindowClosed(false);
    ScreenReader::KeepActiveWindow(qt_.get());
    TakeReserve();
}

TApplication::~TApplication()
{
    // Forms before the Qt application they live in.
    DestroyComponents();
    mainForm_ = nullptr;
    qtTranslator_.reset();
    look_.reset();
    FinishWaylandReads();
    qt_.reset();
    std::free(reserve_);
    if (Application == this) {
        SetFailureReporter(nullptr);
        Application = nullptr;
    }
}

bool TApplication::StartHelperThreads() noexcept
{
    try {
        return StartPoolThreads() && StartParallelWorkers();
    } catch (...) {
        return false;
    }
}

int TApplication::HelperThreadCount() noexcept
{
    // A pool starts up to its maximum, which is the ideal count; Qt Gui's pool may not exist yet.
#if KV_QT_GUI_THREAD_POOL
    const int pools = 2;
#else
    const int pools = 1;
#endif
    return pools * QThread::idealThreadCount() + ParallelWorkerCount();
}

void TApplication::TakeReserve() noexcept
{
    // malloc, not new: untouched, it costs address space but no memory.
    if (!reserve_)
        reserve_ = std::malloc(FailureBoxReserve);
}

void TApplication::Initialize()
{
    InstallFontSubstitutes();
    // The style first: it gives the theme's high-contrast palette its frame colours.
    UseHighContrastFrames();
    look_ = std::make_unique<DesktopLookFollower>();
}

void TApplication::SetTitle(const QString& title)
{
    title_ = title;
}

void TApplication::SetIcon(const QIcon& icon)
{
    QApplication::setWindowIcon(icon);
}

void TApplication::SetDesktopFileName(const QString& id)
{
    QGuiApplication::setDesktopFileName(id);
    // The X11 window class is the application name; our title goes only where we put it.
    QCoreApplication::setApplicationName(id);
}

void TApplication::LoadQtTranslations()
{
    auto translator = std::make_unique<QtTranslator>();
    // A locale Qt has no translation for keeps Qt's English.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        if (qtTranslator_)
            QCoreApplication::removeTranslator(qtTranslator_.get());
        QCoreApplication::installTranslator(translator.get());
        qtTranslator_ = std::move(translator);
    }
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    RunGuarded([this] { mainForm_->Show(); });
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
        BusyKeys keys;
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
    const std::optional<std::string> text = CurrentFailureText();
    if (!text)
        return;
    if (OnException) {
        try {
            OnException(*text);
        } catch (...) {
            PrintFailure(*text);
        }
        return;
    }
    ShowException(*text);
}

void TApplication::ShowException(const std::string& text) noexcept
{
    // An event dispatched inside the box's own loop may fail too; one box at a time.
    if (showingFailure_) {
        PrintFailure(text);
        return;
    }
    showingFailure_ = true;
    std::free(reserve_);
    reserve_ = nullptr;
    try {
        TMessageDialog box(QString::fromLocal8Bit(text), title_, QMessageBox::Critical, mbOK);
        box.Execute();
    } catch (...) {
        // Not even a box could be shown; the terminal is all that is left.
        PrintFailure(text);
    }
    TakeReserve();
    showingFailure_ = false;
}
