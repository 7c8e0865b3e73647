// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Startup.h"

#include "platform/core/order/AnsiCollator.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/work/ResourceRoom.h"
#include "ui/Unit1.h"
#include "ui/Version.h"

#include <QIcon>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <new>
#include <optional>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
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

// Below what a window takes of a limit, the libraries under Qt do not fail cleanly: fontconfig
// crashes on an allocation that fails or on a stack too short for its parser, GLib aborts
// where it gets no thread or no descriptor for a thread's wake-up, and Qt waits for ever for a
// D-Bus thread or an X reply that cannot come. So a window starts only with room for it beyond
// what the process holds: what start-up, the file dialog, a load and a save took on X with and
// without GNOME's theme (whose dialogs bring GLib's threads), with some to spare. Each thread
// takes its stack of the memory limits and a descriptor for its event loop, besides the rest.
struct Need {
    int resource;
    unsigned long long rest;
    enum { Stack, Descriptor, Nothing } perThread;
};
constexpr Need Needs[] = {
    // Measured: about 33 MiB with GNOME's theme besides the threads' stacks.
    {RLIMIT_AS, 48ull << 20, Need::Stack},
    // About 25 MiB there.
    {RLIMIT_DATA, 48ull << 20, Need::Stack},
    // 14 with GNOME's theme, a session bus and the accessibility bus; 6 on X alone.
    {RLIMIT_NOFILE, 24, Need::Descriptor},
    // The main thread's, and by default every other's: 128 KiB with GNOME's theme, 96 KiB without.
    {RLIMIT_STACK, 256ull << 10, Need::Nothing},
};
// The threads the libraries start once the window is up: Qt's D-Bus connection and the file
// dialog's, and with GNOME's theme GLib's, dconf's and pango's (seven there, seen).
constexpr int LaterThreads = 8;

std::optional<unsigned long long> Limit(int resource) noexcept
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return limit.rlim_cur;
}

// The address space (first field) or the data and main stack (sixth) this process has mapped,
// from /proc; 0 where that cannot be read. Read without the heap, which may be what is short.
unsigned long long Mapped(int field) noexcept
{
    char text[256] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    const char* p = text;
    unsigned long long pages = 0;
    for (int i = 0; i < field; ++i) {
        char* end = nullptr;
        pages = std::strtoull(p, &end, 10);
        if (end == p)
            return 0;
        p = end;
    }
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Whether `count` more descriptors can be had under `limit`: numbers below it that are not open.
bool DescriptorsFree(unsigned long long count, unsigned long long limit) noexcept
{
    unsigned long long free = 0;
    for (unsigned long long fd = 0; fd < limit && free < count; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) == -1 && errno == EBADF)
            ++free;
    return free >= count;
}

// The stack a thread gets unless it asks for another size: by default the stack limit.
unsigned long long ThreadStack() noexcept
{
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Room under every limit for what the window takes once `threads` more threads have started.
bool RoomToStart(int threads) noexcept
{
    for (const Need& need : Needs) {
        const std::optional<unsigned long long> limit = Limit(need.resource);
        if (!limit)
            continue;
        const unsigned long long perThread = need.perThread == Need::Stack        ? ThreadStack()
                                             : need.perThread == Need::Descriptor ? 1
                                                                                  : 0;
        const unsigned long long room = need.rest + static_cast<unsigned long long>(threads) * perThread;
        unsigned long long held = 0;
        switch (need.resource) {
        case RLIMIT_NOFILE:
            if (!DescriptorsFree(room, *limit))
                return false;
            continue;
        case RLIMIT_AS:
            held = Mapped(1);
            break;
        case RLIMIT_DATA:
            held = Mapped(6);
            break;
        default:
            break;
        }
        if (*limit < held || *limit - held < room)
            return false;
    }
    return true;
}

// The tasks (threads and processes) the kernel still lets this process start: under the pids
// cgroups' limits, and under RLIMIT_NPROC, which counts every task of the user's real id and does
// not bind root or a holder of CAP_SYS_RESOURCE or CAP_SYS_ADMIN. GLib ends the program by
// SIGTRAP where it gets no thread, so these are counted before any library wants one.
bool LimitBindsUs() noexcept
{
    if (getuid() == 0)
        return false;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return true;
    char line[256];
    unsigned long long caps = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "CapEff:", 7) == 0)
            caps = std::strtoull(line + 7, nullptr, 16);
    std::fclose(status);
    constexpr unsigned long long SysAdmin = 1ull << 21, SysResource = 1ull << 24;
    return (caps & (SysAdmin | SysResource)) == 0;
}

// The tasks of the user's real id, or at least as many: all the machine's while that is few enough.
unsigned long long UsersTasks(unsigned long long enough) noexcept
{
    unsigned long long all = 0;
    if (FILE* load = std::fopen("/proc/loadavg", "re")) {
        double a, b, c;
        unsigned long long running = 0;
        if (std::fscanf(load, "%lf %lf %lf %llu/%llu", &a, &b, &c, &running, &all) != 5)
            all = ~0ull;
        std::fclose(load);
    }
    if (all < enough)
        return all;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    unsigned long long tasks = 0;
    const unsigned long long me = getuid();
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/status", entry->d_name);
        FILE* status = std::fopen(path, "re");
        if (!status)
            continue;
        char line[256];
        unsigned long long uid = ~0ull, threads = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Uid:", 4) == 0)
                uid = std::strtoull(line + 4, nullptr, 10);
            else if (std::strncmp(line, "Threads:", 8) == 0)
                threads = std::strtoull(line + 8, nullptr, 10);
        }
        std::fclose(status);
        if (uid == me)
            tasks += threads;
    }
    closedir(proc);
    return tasks;
}

// Room for `threads` more threads and a save's helper process, which guards a file written in place.
bool TasksToStart(int threads) noexcept
{
    const auto need = static_cast<unsigned long long>(threads) + 1;
    if (const std::optional<std::uint64_t> room = ResourceRoom::Tasks(); room && *room < need)
        return false;
    const std::optional<unsigned long long> limit = Limit(RLIMIT_NPROC);
    return !limit || !LimitBindsUs() || (*limit >= need && UsersTasks(*limit - need + 1) <= *limit - need);
}

// Room under every limit, tasks included, for `threads` more threads. The pre-initialiser asks
// RoomToStart alone: the cgroups' files are read with iostreams, not built before main().
bool RoomForThreads(int threads) noexcept { return RoomToStart(threads) && TasksToStart(threads); }

// Qt's libraries build their statics before main(), and a bad_alloc there would abort; a stack
// too short for them ends the process in a crash. The executable's pre-initialisers run before
// any library's initialisers.
void Preinitialize(int, char**, char**)
{
    std::set_terminate(TerminateWithMessage);
    if (!RoomToStart(0)) {
        PrintLine(OutOfMemoryText);
        std::_Exit(1);
    }
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const preinitialize)(int, char**, char**) = Preinitialize;

}  // namespace

std::unique_ptr<TApplication> StartApplication(int& argc, char** argv)
{
    // Qt writes files from the start (shared-memory window buffers, the dialogs' settings).
    std::signal(SIGXFSZ, SIG_IGN);
    if (!qtDefaultHandler)
        qtDefaultHandler = qInstallMessageHandler(HandleQtMessage);

    // Each thread's own heap reserves 64 MiB, which under a limit is room the work cannot use;
    // there all threads share one. Only before the first thread starts.
    if (Limit(RLIMIT_AS))
        mallopt(M_ARENA_MAX, 1);
    if (!RoomForThreads(TApplication::HelperThreadCount() + LaterThreads))
        throw std::bad_alloc();
    auto application = std::make_unique<TApplication>(argc, argv);
    if (!TApplication::StartHelperThreads()) {
        // Qt's thread pool would wait at the end for the thread that did not start.
        PrintLine(OutOfMemoryText);
        std::_Exit(1);
    }
    // Again, now that the threads' stacks and heaps take their share.
    if (!RoomForThreads(LaterThreads))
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
