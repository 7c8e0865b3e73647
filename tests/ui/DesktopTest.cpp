// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The window as the desktop around it has it: Qt's texts in the user's language, the whole
// status text in whatever status font the theme gives, the id that ties it to its menu entry.
#include "UiTestSupport.h"

#include "platform/widgets/OwnTitleBar.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#include <sys/resource.h>

namespace {

// Where the text's ink lands in the label, drawn as QLabel draws it but without clipping, in the
// label's device pixels (two to a pixel at scale factor 2) and given back in its own pixels.
QRect InkOf(const QLabel& label)
{
    const qreal dpr = label.devicePixelRatioF();
    const QRect room = label.contentsRect().adjusted(label.indent(), 0, 0, 0);
    constexpr int pad = 100;
    QImage image((QSizeF(label.size() + QSize(2 * pad, 2 * pad)) * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(label.font());
        p.setPen(Qt::black);
        p.drawText(room.translated(pad, pad), int(label.alignment()) | Qt::TextDontClip, label.text());
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb())
                ink |= QRect(x, y, 1, 1);
    // A pixel counts as inked when any of its device pixels is.
    const auto down = [dpr](int v) { return int(std::floor(v / dpr)) - pad; };
    return QRect(QPoint(down(ink.left()), down(ink.top())), QPoint(down(ink.right()), down(ink.bottom())));
}

struct ShownStatus {
    QString shown;
    QRect ink;
    QRect room;
    double pointSize;
};

ShownStatus Status(TForm1& form)
{
    QApplication::processEvents();
    const QLabel& label = *form.StatusBar1->Panels()[0]->Handle();
    return {label.text(), InkOf(label), label.contentsRect(), label.font().pointSizeF()};
}

}  // namespace

// Every letter inside the panel, none cut at its right or its bottom edge, in the theme's status
// font or the largest smaller size that fits; the tests run with the default theme, the GTK
// theme and at scale factor 2.
TEST_F(FormTest, TheStatusTextShowsWholeInsideItsPanel)
{
    form_->Show();
    // On a real X server the window's size at a scale factor comes with its mapping, later
    // under load; the panel is measured at its final size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Handle()));
    const QFont theme = form_->StatusBar1->Handle()->font();
    // A run under the GTK theme must get GTK's own default font, or it tests Qt's theme again.
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("gtk3")) {
        EXPECT_EQ(theme.family(), "Sans");
        EXPECT_EQ(theme.pointSizeF(), 10.0);
    }
    struct Case {
        const char* what;
        QFont font;
    };
    const Case cases[] = {
        {"the theme's status font", theme},
        {"GTK's default, Sans 10", QFont(QStringLiteral("DejaVu Sans"), 10)},
        {"GNOME's, Cantarell 11", QFont(QStringLiteral("Cantarell"), 11)},
        {"a large desktop font", QFont(QStringLiteral("DejaVu Sans"), 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form_->StatusBar1->Handle()->setFont(c.font);
        TStatusPanel* panel = form_->StatusBar1->Panels()[0];
        panel->SetText(form_->StatusText());
        const ShownStatus s = Status(*form_);
        EXPECT_EQ(s.shown, form_->StatusText());
        EXPECT_LE(s.ink.right(), s.room.right()) << "cut at the right";
        EXPECT_LE(s.ink.bottom(), s.room.bottom()) << "cut at the bottom";
        EXPECT_GE(s.ink.top(), s.room.top());
        EXPECT_LE(s.pointSize, c.font.pointSizeF() + 0.01);
        EXPECT_GE(s.pointSize, TStatusPanel::SmallestPointSize);
        EXPECT_TRUE(panel->Handle()->toolTip().isEmpty()) << "nothing hidden, nothing to show in a tip";
    }
    // The theme's font when it fits: it is not made smaller for nothing. Short and without tall
    // letters, so it fits even GTK's 10 pt at scale factor 2.
    form_->StatusBar1->Handle()->setFont(theme);
    form_->StatusBar1->Panels()[0]->SetText(QStringLiteral("сон"));
    EXPECT_NEAR(Status(*form_).pointSize, theme.pointSizeF(), 0.01);
}

// A text too long even at 7 pt ends after a whole word with "…"; the whole of it is the tip
// and what a screen reader hears.
TEST_F(FormTest, AStatusTextTooLongForTheSmallestSizeIsCutAtAWord)
{
    form_->Show();
    const QString text = form_->StatusText().repeated(3);
    TStatusPanel* panel = form_->StatusBar1->Panels()[0];
    panel->SetText(text);
    const ShownStatus s = Status(*form_);
    ASSERT_TRUE(s.shown.endsWith(QChar(0x2026))) << s.shown.toStdString();
    const QString kept = s.shown.chopped(1);
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_EQ(text.at(kept.size()), QLatin1Char(' ')) << "cut where a word ends";
    EXPECT_LE(s.ink.right(), s.room.right());
    EXPECT_LE(s.ink.bottom(), s.room.bottom());
    EXPECT_NEAR(s.pointSize, TStatusPanel::SmallestPointSize, 0.01);
    EXPECT_EQ(panel->Handle()->toolTip(), text);
    EXPECT_EQ(panel->Handle()->accessibleDescription(), text);
    EXPECT_EQ(panel->Text(), text);

    panel->SetText(form_->StatusText());
    EXPECT_EQ(Status(*form_).shown, form_->StatusText());
    EXPECT_TRUE(panel->Handle()->toolTip().isEmpty());
}

TEST_F(FormTest, TheDesktopIdNamesTheMenuEntry)
{
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.example.brenlow.Kverlin");
}

namespace {
// What the open dialog says: its title, its labels and its buttons.
QStringList OpenDialogTexts(TForm1& form)
{
    QStringList texts;
    WhenModal<QFileDialog>([&texts](QFileDialog* d) {
        texts << d->windowTitle();
        for (QLabel* l : d->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        for (QPushButton* b : d->findChildren<QPushButton*>())
            texts << b->text();
        d->reject();
    });
    form.Button1->Click();
    return texts;
}
}  // namespace

// Qt's dialogs speak the user's language; our own texts stay as they are. Qt reads the locale
// once a process, so ctest runs this once under each LANG.
TEST(Translations, TheOpenDialogSpeaksTheUsersLanguage)
{
    struct Case {
        const char* lang;
        QStringList shown;
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", {"Открыть", "Перейти к:", "&Имя файла:", "Типы файлов:", "&Открыть", "Отмена"}},
        {"C", {"Open", "Look in:", "File &name:", "Files of type:", "&Open", "Cancel"}},
    };
    const auto env = [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); };
    const Case* c = nullptr;
    for (const Case& candidate : cases)
        if (env("LANG") == candidate.lang && env("LC_ALL").isEmpty() && env("LC_MESSAGES").isEmpty())
            c = &candidate;
    if (!c)
        GTEST_SKIP() << "runs under LANG=ru_RU.UTF-8 or LANG=C alone";
    int argc = 1;
    char arg0[] = "kverlin-tests";
    char* argv[] = {arg0, nullptr};
    const std::unique_ptr<TApplication> app = StartApplication(argc, argv);
    Form1->Show();
    const QStringList texts = OpenDialogTexts(*Form1);
    for (const QString& s : c->shown)
        EXPECT_TRUE(texts.contains(s)) << s.toStdString() << " not in " << texts.join(" | ").toStdString();
    EXPECT_EQ(Form1->Button1->Caption(), "Загрузить");
}

// Past a file-size limit a write fails instead of the process being killed: the dialogs write
// their settings when they close, and a save says what went wrong.
TEST_F(FormTest, AFileSizeLimitEndsNoProcess)
{
    if (OnWayland())
        GTEST_SKIP() << "Qt's Wayland window buffers are files too: past the limit Qt cannot paint";
    form_->Show();
    WriteBytes(Path("in.txt"), std::string(200, 'a') + "\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    AnswerFileDialog(Path("in.txt"));
    form_->Button1->Click();
    form_->Button2->Click();
    ShownBox box;
    AnswerFileDialog(Path("out.txt"));
    AnswerMessageBox(box);
    form_->Button3->Click();
    setrlimit(RLIMIT_FSIZE, &old);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(box.text, "Stream write error.");
    EXPECT_EQ(ItemsOf(*form_->ListBox2), Lines{std::string(200, 'a')});
}

// The window's title-bar buttons: minimize and close, no maximize, also where Qt would draw a
// frame with all three (Wayland without the compositor's frames).
TEST_F(FormTest, TheWindowOffersMinimizeAndCloseButNoMaximize)
{
    form_->Show();
    QApplication::processEvents();
    QWidget* w = form_->Handle();
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    QWidget* bar = w->findChild<QWidget*>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly);
    if (!WindowsDrawTheirOwnFrames()) {
        EXPECT_EQ(bar, nullptr);
        EXPECT_EQ(form_->ClientArea(), w);
        return;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(w->windowHandle()->frameMargins(), QMargins()) << "no frame of Qt's, with its maximize";
    EXPECT_EQ(bar->findChild<QLabel*>()->text(), "Кверлин v1.0 - Home Edition");
    QStringList buttons;
    for (const QToolButton* b : bar->findChildren<QToolButton*>())
        buttons << b->accessibleName();
    EXPECT_EQ(buttons, (QStringList{QCoreApplication::translate("QMdiSubWindow", "Minimize"),
                                    QCoreApplication::translate("QMdiSubWindow", "Close")}));
    // The icons in the bar's text colour, which stands out of the bar in every look.
    const QColor text = bar->palette().color(QPalette::ButtonText);
    const auto near = [&text](const QColor& c) {
        return std::abs(c.red() - text.red()) <= 8 && std::abs(c.green() - text.green()) <= 8 && std::abs(c.blue() - text.blue()) <= 8;
    };
    for (const QToolButton* b : bar->findChildren<QToolButton*>()) {
        const QImage icon = b->icon().pixmap(b->iconSize()).toImage();
        int inked = 0, other = 0;
        // Edges of little cover aside, whose colour rounds off.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (const QColor c = icon.pixelColor(x, y); c.alpha() >= 64)
                    (near(c) ? inked : other)++;
        EXPECT_GT(inked, 0) << b->accessibleName().toStdString();
        EXPECT_EQ(other, 0) << b->accessibleName().toStdString() << ": pixels of another colour than the text's";
    }
    EXPECT_EQ(form_->ClientArea()->geometry(), QRect(0, bar->height(), 538, 290)) << "the controls below the bar";
}

namespace {
// How a box or dialog stands on the desktop, seen while it is up.
struct Standing {
    bool shown = false;
    QWindow* over = nullptr;
    Qt::WindowFlags flags;
    QMargins qtFrame;
    QString ownCaption;
    QFont ownCaptionFont;
    int ownButtons = -1;
};

void RecordStanding(Standing& s)
{
    WhenModal<QDialog>([&s](QDialog* d) {
        s.shown = true;
        s.over = d->windowHandle()->transientParent();
        s.flags = d->windowFlags();
        s.qtFrame = d->windowHandle()->frameMargins();
        if (QWidget* bar = d->findChild<QWidget*>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly)) {
            s.ownCaption = bar->findChild<QLabel*>()->text();
            s.ownCaptionFont = bar->findChild<QLabel*>()->font();
            s.ownButtons = int(bar->findChildren<QToolButton*>().size());
        }
        d->reject();
    });
}
}  // namespace

// Every box and dialog stands over the main window, with no minimize or maximize button: a
// modal box minimized on Wayland is lost, and the window it blocks with it. Where Qt would draw
// the frame itself (Wayland without the compositor's frames), a box has its own title bar with
// only a close button.
TEST_F(FormTest, BoxesAndDialogsStandOverTheWindowTheyBlock)
{
    form_->Show();
    QApplication::processEvents();
    const struct {
        const char* what;
        const char* caption;
        std::function<void()> open;
    } cases[] = {
        {"the author box", "Information", [this] { form_->Button5->Click(); }},
        {"the open dialog", nullptr, [this] { form_->Button1->Click(); }},
        {"the save dialog", nullptr, [this] { form_->Button3->Click(); }},
        {"the failure box", "Kverlin v1.0", [] { Application->ShowException("Cannot open file x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Standing s;
        RecordStanding(s);
        c.open();
        ASSERT_TRUE(s.shown);
        EXPECT_EQ(s.over, form_->Handle()->windowHandle());
        EXPECT_FALSE(s.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        if (WindowsDrawTheirOwnFrames()) {
            EXPECT_EQ(s.qtFrame, QMargins()) << "Qt's frame, with its minimize and maximize, is gone";
            EXPECT_EQ(s.ownButtons, 1) << "close alone";
            const QWidget* mainBar = form_->Handle()->findChild<QWidget*>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly);
            ASSERT_NE(mainBar, nullptr);
            EXPECT_EQ(s.ownCaptionFont.toString(), mainBar->findChild<QLabel*>()->font().toString())
                << "one caption font for the window and its boxes";
            if (c.caption) {
                EXPECT_EQ(s.ownCaption, c.caption);
            }
        } else {
            EXPECT_EQ(s.ownButtons, -1);
        }
    }
}

namespace {
// The widgets inside `window` that have become windows of the platform's own.
QStringList NativeInside(const QWidget* window)
{
    QStringList native;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (!w->isWindow() && (w->testAttribute(Qt::WA_NativeWindow) || w->windowHandle()))
            native << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return native;
}
}  // namespace

// The controls stay inside the window after a box or a dialog: no window of the platform's own
// for each, which desktop tools would take for the window under the pointer, each painted alone.
TEST_F(FormTest, TheControlsStayInsideTheWindowAfterABox)
{
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Handle()));
    ASSERT_EQ(NativeInside(form_->Handle()), QStringList()) << "a fresh window";
    const struct {
        const char* what;
        std::function<void()> open;
    } cases[] = {
        {"the author box", [this] { form_->Button5->Click(); }},
        {"the failure box", [] { Application->ShowException("Cannot open file x"); }},
        {"the open dialog", [this] { form_->Button1->Click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool shown = false;
        WhenModal<QDialog>([&shown](QDialog* d) {
            shown = true;
            d->reject();
        });
        c.open();
        ASSERT_TRUE(shown);
        QApplication::processEvents();
        EXPECT_EQ(NativeInside(form_->Handle()), QStringList());
    }
}

namespace {
// Each cell of the file dialog's list and places that is narrower than its text and icon or
// reaches past the view's right edge, and the type the list gives a folder.
struct DialogColumns {
    QStringList cut;
    QString folderType;
};

// The texts of the cells and places that are cut or lie past the view's right edge.
QStringList CutCells(const QTreeView* tree, const QListView* sidebar)
{
    QStringList cut;
    const QModelIndex root = tree->rootIndex();
    const QStyleOptionViewItem option;
    const QHeaderView* header = tree->header();
    for (int row = 0; row < tree->model()->rowCount(root); ++row)
        for (int column = 0; column < 4; ++column) {
            const QModelIndex index = tree->model()->index(row, column, root);
            const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
            if (tree->itemDelegate()->sizeHint(option, index).width() > header->sectionSize(column) || right > tree->viewport()->width())
                cut << index.data().toString();
        }
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QModelIndex index = sidebar->model()->index(row, 0);
        if (sidebar->visualRect(index).left() + sidebar->itemDelegate()->sizeHint(option, index).width() > sidebar->viewport()->width())
            cut << index.data().toString();
    }
    return cut;
}

DialogColumns ColumnsOf(QFileDialog* d, const QString& path, const QString& folder)
{
    DialogColumns seen;
    d->setViewMode(QFileDialog::Detail);
    d->setDirectory(path);
    auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* sidebar = d->findChild<QListView*>(QStringLiteral("sidebar"));
    if (!tree || !sidebar) {
        seen.cut << "no list or places";
        return seen;
    }
    const auto listed = [&] {
        return tree->rootIndex().data(QFileSystemModel::FilePathRole).toString() == path && tree->model()->rowCount(tree->rootIndex()) == 2;
    };
    if (!QTest::qWaitFor(listed, 5000)) {
        seen.cut << "the folder was not listed";
        return seen;
    }
    // The columns are fitted once the listing is laid out, which takes a while on a busy machine.
    // A wait that runs out is no failure here: what is still cut is what the test reports.
    (void)QTest::qWaitFor([&] { return CutCells(tree, sidebar).isEmpty(); }, 5000);
    seen.cut = CutCells(tree, sidebar);
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < tree->model()->rowCount(root); ++row)
        if (tree->model()->index(row, 0, root).data().toString() == folder)
            seen.folderType = tree->model()->index(row, 2, root).data().toString();
    return seen;
}
}  // namespace

// The file dialog's columns show their texts whole at its first size, in Russian as in English,
// and a folder's type is in the user's language too. Run once under each LANG, as above.
TEST(Translations, TheFileDialogShowsItsColumnsWhole)
{
    const QString lang = QString::fromLocal8Bit(qgetenv("LANG"));
    const QString folderType = lang == QLatin1String("ru_RU.UTF-8") ? QStringLiteral("Папка")
                               : lang == QLatin1String("C")         ? QStringLiteral("Folder")
                                                                    : QString();
    if (folderType.isEmpty() || !qEnvironmentVariableIsEmpty("LC_ALL") || !qEnvironmentVariableIsEmpty("LC_MESSAGES"))
        GTEST_SKIP() << "runs under LANG=ru_RU.UTF-8 or LANG=C alone";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("папка"));
    WriteBytes(dir.filePath(QStringLiteral("список.txt")), std::string(39, 'a'));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    int argc = 1;
    char arg0[] = "kverlin-tests";
    char* argv[] = {arg0, nullptr};
    {
        const std::unique_ptr<TApplication> app = StartApplication(argc, argv);
        Form1->Show();
        DialogColumns seen;
        WhenModal<QFileDialog>([&seen, &dir](QFileDialog* d) {
            seen = ColumnsOf(d, dir.path(), QStringLiteral("папка"));
            d->reject();
        });
        Form1->Button1->Click();
        EXPECT_EQ(seen.cut, QStringList()) << "cut: " << seen.cut.join(" | ").toStdString();
        EXPECT_EQ(seen.folderType, folderType);
    }
    qunsetenv("XDG_CONFIG_HOME");
}
