#include "platform/widgets/TApplication.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TMessageDialog.h"

#include <QFont>

#include <cstdio>
#include <new>
#include <exception>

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

void TApplication::HandleException() noexcept
{
    std::string message;
    try {
        throw;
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
