#include "ui/Startup.h"

#include "platform/core/order/AnsiCollator.h"
#include "platform/core/work/Exceptions.h"
#include "ui/Unit1.h"
#include "ui/Version.h"

#include <QIcon>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void PrintLine(const char* text) noexcept
{
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// An exception that escaped a thread of Qt's or a destructor: its message, not an abort.
[[noreturn]] void TerminateWithMessage() noexcept
{
    if (std::current_exception()) {
        try {
            throw;
        } catch (...) {
            std::_Exit(ReportFailure());
        }
    }
    PrintLine("Unknown exception.");
    std::_Exit(1);
}

// Qt's libraries build their statics before main(), and a bad_alloc there would abort. The
// executable's pre-initialisers run before any library's initialisers.
void InstallTerminateHandler(int, char**, char**)
{
    std::set_terminate(TerminateWithMessage);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const installTerminateHandler)(int, char**, char**) =
    InstallTerminateHandler;

// Qt's fatal errors (no platform plugin could be loaded, no memory where Qt cannot throw) end
// with their message and our failure status.
QtMessageHandler qtDefaultHandler = nullptr;

void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        qtDefaultHandler(type, context, message);
        return;
    }
    PrintLine(message.toLocal8Bit().constData());
    std::_Exit(1);
}

// Qt's fonts come from fontconfig, which crashes on an allocation that fails; so a window is
// started only with room for what starting it takes (about 34 MiB here), and some to spare.
constexpr unsigned long long StartRoom = 48ull << 20;

// The address-space limit, if there is one.
std::optional<unsigned long long> AddressSpaceLimit() noexcept
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return limit.rlim_cur;
}

bool RoomToStart() noexcept
{
    const std::optional<unsigned long long> limit = AddressSpaceLimit();
    if (!limit)
        return true;
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const unsigned long long mapped = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    return *limit > mapped && *limit - mapped >= StartRoom;
}

}  // namespace

std::unique_ptr<TApplication> StartApplication(int& argc, char** argv)
{
    // Qt writes files from the start (shared-memory window buffers, the dialogs' settings).
    std::signal(SIGXFSZ, SIG_IGN);
    if (!qtDefaultHandler)
        qtDefaultHandler = qInstallMessageHandler(HandleQtMessage);

    // Each thread's own heap reserves 64 MiB, which under a limit is room the work cannot use;
    // there all threads share one. Only before the first thread starts.
    if (AddressSpaceLimit())
        mallopt(M_ARENA_MAX, 1);
    if (!RoomToStart())
        throw std::bad_alloc();
    auto application = std::make_unique<TApplication>(argc, argv);
    if (!TApplication::StartHelperThreads()) {
        // Qt's thread pool would wait at the end for the thread that did not start.
        PrintLine(OutOfMemoryText);
        std::_Exit(1);
    }
    // Again, now that the threads' stacks and heaps take their share.
    if (!RoomToStart())
        throw std::bad_alloc();
    // The key table on a thread of Qt's pool, so that the first sort need not wait for it.
    QThreadPool::globalInstance()->start(TAnsiCollator::PrepareTable);
    application->Initialize();
    application->LoadQtTranslations();
    application->SetTitle(QStringLiteral("Kverlin v") + QString::fromLatin1(KverlinVersion));
    application->SetIcon(QIcon(QStringLiteral(":/ui/Kverlin.xpm")));
    application->SetDesktopFileName(QString::fromLatin1(KverlinApplicationId));
    application->CreateForm(Form1);
    return application;
}

int ReportFailure() noexcept
{
    if (const std::optional<std::string> text = CurrentFailureText())
        PrintLine(text->c_str());
    return 1;
}
