// kverlin-bench IN OUT: on the real main form, shown on Qt's offscreen platform unless another is
// asked for, load IN into the original list, transfer, save the alphabetical list to OUT, and
// print the time of each stage (the list work, then the repaint it causes) and the peak memory.
// A failure, also one inside an event, prints the failure box's text on standard error and ends
// the run with status 1; so does a cancel, without a text.
#include "ui/Startup.h"
#include "ui/Unit1.h"

#include <QAbstractItemView>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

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

// Runs one stage and then the events it queued (the list's repaint), timing both.
Clock::duration Stage(const char* name, const std::function<void()>& work)
{
    const auto t0 = Clock::now();
    work();
    const auto t1 = Clock::now();
    QCoreApplication::processEvents();
    const auto t2 = Clock::now();
    std::printf("%-9s %.3f s  (+ repaint %.3f s)\n", name, Seconds(t1 - t0), Seconds(t2 - t1));
    return t2 - t0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kverlin-bench IN OUT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string in = argv[1], out = argv[2];
    // Qt sees no arguments of ours.
    int qtArgc = 1;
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

        // Called directly, not through the buttons: a failure must reach us, not a modal box.
        TLineLists& lists = Form1->Lists();
        Clock::duration total{};
        total += Stage("load", [&] { lists.LoadOriginal(in); });
        total += Stage("transfer", [&] { lists.TransferToAlphabetical(); });
        total += Stage("save", [&] { lists.SaveAlphabetical(out); });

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
        std::fflush(stdout);
        return 0;
    } catch (...) {
        std::fflush(stdout);
        return ReportFailure();
    }
}
