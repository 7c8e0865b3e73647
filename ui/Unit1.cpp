// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Unit1.h"

#include "platform/core/work/TWork.h"
#include "platform/widgets/LineCount.h"
#include "platform/widgets/ScreenReader.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TMessageDialog.h"
#include "platform/widgets/TWaitCursor.h"

TForm1* Form1 = nullptr;

namespace {
// A command shorter than this shows no progress: it would only flicker.
constexpr std::chrono::milliseconds ProgressDelay{300};
// A screen reader hears the progress this often, not at every percent.
constexpr std::chrono::milliseconds ProgressSpoken{3000};

QString StageText(TWorkStage stage)
{
    switch (stage) {
    case TWorkStage::Load:
        return QStringLiteral("Загрузка…");
    case TWorkStage::Sort:
        return QStringLiteral("Сортировка…");
    case TWorkStage::Save:
    case TWorkStage::Commit:
        return QStringLiteral("Сохранение…");
    case TWorkStage::None:
        break;
    }
    return {};
}

// What Escape does now. From a save's last step on it is no longer taken, and the user must
// not think it was.
QString CancelHint(TWorkStage stage)
{
    return stage == TWorkStage::Commit ? QStringLiteral("отменить уже нельзя") : QStringLiteral("Esc — отмена");
}

// The panels come back however the command ends.
class TProgressShown {
public:
    explicit TProgressShown(TStatusBar& bar) : bar_(bar) {}
    ~TProgressShown() { bar_.HideProgress(); }
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    TStatusBar& bar_;
};
}  // namespace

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
    LoadFile(OpenDialog1->FileName());
}

void TForm1::Button2Click(TObject* /*Sender*/)
{
    Transfer();
}

void TForm1::Button3Click(TObject* /*Sender*/)
{
    SaveDialog1->SetFileName({});
    SaveDialog1->Execute();
    if (SaveDialog1->FileName().empty())
        return;
    SaveFile(SaveDialog1->FileName());
}

void TForm1::RunCommand(const std::function<void()>& work, const QString& cancelled)
{
    TWaitCursor wait;
    TProgressShown shown(*StatusBar1);
    std::chrono::milliseconds spoken{0};
    QString hintSpoken;
    try {
        Application->RunBusy(work, [this, &spoken, &hintSpoken](std::chrono::milliseconds elapsed) {
            const TWorkStage stage = Work::Stage();
            if (elapsed < ProgressDelay || stage == TWorkStage::None)
                return;
            const QString hint = CancelHint(stage);
            StatusBar1->ShowProgress(StageText(stage), Work::Fraction(), QLatin1Char('(') + hint + QLatin1Char(')'));
            if (elapsed - spoken >= ProgressSpoken) {
                spoken = elapsed;
                QString text = StageText(stage) + QLatin1Char(' ') + StatusBar1->ProgressText();
                // What Escape does is said once, as the bar shows it, and again when it changes.
                if (hint != hintSpoken)
                    text += QStringLiteral(". ") + (hintSpoken = hint);
                ScreenReader::Announce(text);
            }
        });
    } catch (const EAbort&) {
        // A cancel shows no box; the reader hears how the command ended, as with any other end.
        ScreenReader::Announce(cancelled);
        throw;
    }
}

void TForm1::RunRefill(const std::function<TLineLists::TRefill()>& build, const QString& cancelled)
{
    RunCommand(
        [&] {
            TLineLists::TRefill refill = build();
            Application->Synchronize([&] { lists_->Apply(refill); });
        },
        cancelled);
}

// Read first, then touch the list: a failed or cancelled load leaves it, and its view, as it was.
void TForm1::LoadFile(const std::string& fileName)
{
    RunRefill([&] { return lists_->ReadOriginal(fileName); }, QStringLiteral("Загрузка отменена"));
    ScreenReader::Announce(QStringLiteral("Загружено: ") + LineCount(ListBox1->Items().Count()));
}

void TForm1::Transfer()
{
    RunRefill([&] { return lists_->SortOriginal(); }, QStringLiteral("Сортировка отменена"));
    ScreenReader::Announce(QStringLiteral("Готово: ") + LineCount(ListBox2->Items().Count()) +
                           QStringLiteral(" по алфавиту"));
}

// The alphabetical list is only read meanwhile, and nothing can change it.
void TForm1::SaveFile(const std::string& fileName)
{
    RunCommand([&] { lists_->SaveAlphabetical(fileName); }, QStringLiteral("Сохранение отменено"));
    ScreenReader::Announce(QStringLiteral("Сохранено: ") + LineCount(ListBox2->Items().Count()));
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
