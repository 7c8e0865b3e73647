#include "platform/widgets/TApplication.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TMessageDialog.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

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

// The designer's fonts, as the fonts that share their looks and metrics closest here.
void InstallFontSubstitutes()
{
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
    for (const char* family : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromLatin1(family), sans);
}

// Enough for a failure box: its widgets, its text laid out, its window's pixels.
constexpr std::size_t FailureBoxReserve = std::size_t{8} << 20;

void PrintFailure(const std::string& text) noexcept
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), qt_(std::make_unique<GuardedQApplication>(argc, argv))
{
    Application = this;
    qt_->setQuitOnLastWindowClosed(false);
    TakeReserve();
}

TApplication::~TApplication()
{
    // Forms before the Qt application they live in.
    DestroyComponents();
    mainForm_ = nullptr;
    qtTranslator_.reset();
    qt_.reset();
    std::free(reserve_);
    if (Application == this)
        Application = nullptr;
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
    auto translator = std::make_unique<QTranslator>();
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
    Guarded([this] { mainForm_->Show(); });
    if (!terminated_)
        qt_->exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0);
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

void TApplication::Guarded(const std::function<void()>& f) noexcept
{
    try {
        f();
    } catch (...) {
        if (Application)
            Application->HandleException();
        else if (const std::optional<std::string> text = CurrentFailureText())
            PrintFailure(*text);
    }
}
