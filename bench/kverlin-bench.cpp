// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// kverlin-bench [--direct] IN OUT: on the real main form, shown on Qt's offscreen platform unless
// another is asked for, load IN into the original list, transfer, save the alphabetical list to
// OUT, and print the time of each stage (the command, then the repaint it causes), the longest
// stretch in it without event processing, and the peak memory: all resident pages, and the
// private ones alone (without the libraries' code and data, which every Qt program shares and
// the kernel can read back from their files). The commands run as the buttons
// run them, off the window's thread; --direct calls the list operations on it instead, to show
// what that machinery costs.
// KVERLIN_BENCH_THREADS=N runs the work on at most N threads, to show how it scales.
// A failure, also one inside an event, prints the failure box's text on standard error and ends
// the run with status 1; so does a cancel, without a text.
// kverlin-bench --startup: the program's own start-up, on the platform the environment asks for,
// ended at the window's first paint, for bench/startup to time from outside.
#include "bench/FirstPaint.h"
#include "platform/core/work/Exceptions.h"
#include "platform/widgets/TApplication.h"
#include "ui/Startup.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>

#include <QCoreApplication>
#include <QTimer>

#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The highest private resident memory, looked at every millisecond: the kernel keeps a peak
// only of all resident pages. A stage's peak lasts tens of milliseconds, so a look will see it.
class PrivateMeter {
public:
    // Without a thread (under a tight memory limit) it still looks at each stage's end.
    PrivateMeter()
    {
        try {
            thread_ = std::thread([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                    Look();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~PrivateMeter()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    double PeakMiB()
    {
        Look();
        return static_cast<double>(peakPages_.load()) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
    }

private:
    // statm's second and third fields: resident pages, and those of them backed by files. No
    // allocation, so that a run short of memory fails in the program, not here.
    void Look() noexcept
    {
        const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        char text[128];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            return;
        text[got] = '\0';
        long size = 0, resident = 0, shared = 0;
        if (std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3)
            return;
        long seen = peakPages_.load();
        while (resident - shared > seen && !peakPages_.compare_exchange_weak(seen, resident - shared)) {
        }
    }

    std::atomic<long> peakPages_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The longest time between two turns of the event loop: a timer that wants to fire every few
// milliseconds, and the gaps between its firings.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
    }
    void Start()
    {
        longest_ = {};
        last_ = Clock::now();
        timer_.start(5);
    }
    Clock::duration Stop()
    {
        Turn();
        timer_.stop();
        return longest_;
    }

private:
    void Turn()
    {
        const auto now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

// Runs one stage and then the events it queued (the list's repaint), timing both.
Clock::duration Stage(const char* name, PrivateMeter& memory, const std::function<void()>& work)
{
    StallMeter meter;
    meter.Start();
    const auto t0 = Clock::now();
    work();
    const auto t1 = Clock::now();
    QCoreApplication::processEvents();
    const auto t2 = Clock::now();
    const auto stall = meter.Stop();
    std::printf("%-9s %.3f s  (+ repaint %.3f s)  stall %.0f ms  peak so far %.1f MiB, private %.1f MiB\n", name,
                Seconds(t1 - t0), Seconds(t2 - t1), Seconds(stall) * 1000.0,
                static_cast<double>(PeakResidentKiB()) / 1024.0, memory.PeakMiB());
    return t2 - t0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--startup") == 0) {
        // As main() starts the program: nothing here runs before the first paint that it does not.
        std::unique_ptr<TApplication> application;
        try {
            application = StartApplication(argc, argv);
        } catch (...) {
            return ReportFailure();
        }
        TFirstPaintExit done;
        QCoreApplication::instance()->installEventFilter(&done);
        application->Run();
        return 0;
    }
    const bool direct = argc == 4 && std::strcmp(argv[1], "--direct") == 0;
    if (argc != 3 && !direct) {
        std::fprintf(stderr, "usage: kverlin-bench [--direct] IN OUT | --startup\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string in = argv[argc - 2], out = argv[argc - 1];
    std::unique_ptr<tbb::global_control> threads;
    if (const char* n = std::getenv("KVERLIN_BENCH_THREADS"); n && std::atoi(n) > 0)
        threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                        static_cast<std::size_t>(std::atoi(n)));
    // Qt sees no arguments of ours.
    int qtArgc = 1;
    PrivateMeter memory;
    try {
        const std::unique_ptr<TApplication> application = StartApplication(qtArgc, argv);
        // Nobody is there to answer a box.
        application->OnException = [](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        };
        Form1->Show();
        QCoreApplication::processEvents();

        // Not through the buttons: a failure must reach us, not a modal box.
        TLineLists& lists = Form1->Lists();
        Clock::duration total{};
        if (direct) {
            total += Stage("load", memory, [&] { lists.LoadOriginal(in); });
            total += Stage("transfer", memory, [&] { lists.TransferToAlphabetical(); });
            total += Stage("save", memory, [&] { lists.SaveAlphabetical(out); });
        } else {
            total += Stage("load", memory, [&] { Form1->LoadFile(in); });
            total += Stage("transfer", memory, [&] { Form1->Transfer(); });
            total += Stage("save", memory, [&] { Form1->SaveFile(out); });
        }

        // From the scroll to the painted last row, for each list.
        int n = 1;
        for (TListBox* list : {Form1->ListBox1, Form1->ListBox2}) {
            QAbstractItemView* view = list->Handle();
            const auto t0 = Clock::now();
            view->scrollToBottom();
            view->viewport()->repaint();
            const auto t1 = Clock::now();
            const int rows = list->Items().Count();
            const bool shown = rows == 0 || view->visualRect(view->model()->index(rows - 1, 0))
                                                .intersects(view->viewport()->rect());
            std::printf("scroll%d   %.1f ms%s\n", n++, Seconds(t1 - t0) * 1000.0, shown ? "" : "  (last row not shown)");
        }

        std::printf("lines     %d\n", lists.Original().Count());
        std::printf("total     %.3f s\n", Seconds(total));
        std::printf("peak RSS  %.1f MiB\n", static_cast<double>(PeakResidentKiB()) / 1024.0);
        std::printf("peak private  %.1f MiB\n", memory.PeakMiB());
        std::fflush(stdout);
        return 0;
    } catch (...) {
        std::fflush(stdout);
        return ReportFailure();
    }
}
