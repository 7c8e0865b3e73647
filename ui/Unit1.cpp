#include "ui/Unit1.h"

#include "platform/widgets/TApplication.h"
#include "platform/widgets/TMessageDialog.h"
#include "platform/widgets/TWaitCursor.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm1(Owner, QString::fromLatin1(LayoutResource)) {}

TForm1::TForm1(TComponent* Owner, const QString& layout) : TForm(Owner)
{
    ReadLayout(layout);
    lists_ = std::make_unique<TLineLists>(ListBox1->Items(), ListBox2->Items());
}

void TForm1::Publish(TPublished& published)
{
    published.AddField("ListBox1", ListBox1);
    published.AddField("Button1", Button1);
    published.AddField("OpenDialog1", OpenDialog1);
    published.AddField("ListBox2", ListBox2);
    published.AddField("Button2", Button2);
    published.AddField("Button3", Button3);
    published.AddField("SaveDialog1", SaveDialog1);
    published.AddField("Button4", Button4);
    published.AddField("Label1", Label1);
    published.AddField("Label2", Label2);
    published.AddField("Button5", Button5);
    published.AddField("StatusBar1", StatusBar1);
    published.AddHandler("Button1Click", *this, &TForm1::Button1Click);
    published.AddHandler("Button2Click", *this, &TForm1::Button2Click);
    published.AddHandler("Button3Click", *this, &TForm1::Button3Click);
    published.AddHandler("Button4Click", *this, &TForm1::Button4Click);
    published.AddHandler("Button5Click", *this, &TForm1::Button5Click);
    published.AddHandler("FormShow", *this, &TForm1::FormShow);
}

QString TForm1::StatusText() const
{
    // The sentence is the status bar's stored hint; the bar shows it after nine spaces.
    return QStringLiteral("         ") + StatusBar1->Hint();
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    OpenDialog1->SetFileName({});
    OpenDialog1->Execute();
    // A cancelled dialog leaves the name empty.
    if (OpenDialog1->FileName().empty())
        return;
    TWaitCursor wait;
    lists_->LoadOriginal(OpenDialog1->FileName());
}

void TForm1::Button2Click(TObject* /*Sender*/)
{
    TWaitCursor wait;
    lists_->TransferToAlphabetical();
}

void TForm1::Button3Click(TObject* /*Sender*/)
{
    SaveDialog1->SetFileName({});
    SaveDialog1->Execute();
    if (SaveDialog1->FileName().empty())
        return;
    TWaitCursor wait;
    lists_->SaveAlphabetical(SaveDialog1->FileName());
}

void TForm1::Button4Click(TObject* /*Sender*/)
{
    Application->Terminate();
}

void TForm1::Button5Click(TObject* /*Sender*/)
{
    MessageDlg(QStringLiteral("Автор программы: Brenlow"), TMsgDlgType::mtInformation, mbOK, 1);
}

void TForm1::FormShow(TObject* /*Sender*/)
{
    TStatusPanel* panel = StatusBar1->Panels().Add();
    panel->SetText(StatusText());
}
