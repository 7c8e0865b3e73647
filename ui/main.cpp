// Kverlin: sorts the lines of a text file.
#include "platform/widgets/TApplication.h"
#include "ui/Unit1.h"

#include <QIcon>

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Kverlin v1.0"));
    Application->SetIcon(QIcon(QStringLiteral(":/ui/Kverlin.xpm")));
    try {
        Application->CreateForm(Form1);
    } catch (...) {
        // Only a layout that does not fit the form gets here; there is no window to go on with.
        Application->HandleException();
        return 1;
    }
    Application->Run();
    return 0;
}
