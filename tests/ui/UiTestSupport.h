// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The program's own start-up for each test, and ways to answer the modal boxes and dialogs
// the form opens from inside their own event loops.
#include "platform/core/work/Exceptions.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TListBoxModel.h"
#include "ui/Startup.h"
#include "ui/Unit1.h"

#include "ListHelpers.h"
#include "TestFiles.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failures: gtest would print a QString as its UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << c.name().toStdString();
}

// Qt's wayland platform: the compositor, not the program, places windows there.
inline bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Once the next modal widget of class T is up, runs `action` on it; gives up after 5 s so a box
// that never comes fails the test instead of hanging it.
template <class T>
void WhenModal(std::function<void(T*)> action)
{
    // Parented to the application, so a timer still waiting when the test ends goes with it.
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, action] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal window did not open";
        }
    });
    timer->start(5);
}

inline QLineEdit* FileNameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// As the dialog's own Open or Save button does; a dialog that stays open is a failure, not a hang.
inline void AcceptFileDialog(QFileDialog* d, const std::string& what)
{
    QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    if (d->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << what;
        d->reject();
    }
}

// Types `name` into the next file dialog and confirms it; `seen` gets what the name field held
// when the dialog opened.
inline void AnswerFileDialog(const QString& name, QString* seen = nullptr)
{
    WhenModal<QFileDialog>([name, seen](QFileDialog* d) {
        QLineEdit* edit = FileNameEdit(d);
        ASSERT_NE(edit, nullptr);
        if (seen)
            *seen = edit->text();
        edit->setText(name);
        AcceptFileDialog(d, name.toStdString());
    });
}

inline void CancelFileDialog(QString* seen = nullptr)
{
    WhenModal<QFileDialog>([seen](QFileDialog* d) {
        if (seen)
            *seen = FileNameEdit(d)->text();
        d->reject();
    });
}

// What a message box showed before it was answered with its first button.
struct ShownBox {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QVariant helpContext;
    QRect geometry;
};

inline void AnswerMessageBox(ShownBox& box)
{
    WhenModal<QMessageBox>([&box](QMessageBox* m) {
        box.shown = true;
        box.caption = m->windowTitle();
        box.text = m->text();
        box.icon = m->icon();
        for (QAbstractButton* b : m->buttons())
            box.buttons << b->text();
        box.helpContext = m->property("HelpContext");
        box.geometry = m->frameGeometry();
        m->buttons().first()->click();
    });
}

// The shared helpers, for the paths the dialogs and QTemporaryDir give.
inline std::string ReadBytes(const QString& path)
{
    return ReadBytes(QFile::encodeName(path).toStdString());
}

inline void WriteBytes(const QString& path, const std::string& bytes)
{
    WriteBytes(QFile::encodeName(path).toStdString(), bytes);
}

inline std::vector<std::string> ItemsOf(const TListBox& list)
{
    return Items(list.Items());
}

// The start-up of main(): the application and its main form.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_ = StartApplication(argc_, argv_);
        form_ = Form1;
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override
    {
        form_ = nullptr;
        app_.reset();
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    TForm1* form_ = nullptr;
    QTemporaryDir dir_;

private:
    int argc_ = 1;
    char arg0_[16] = "kverlin-tests";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<TApplication> app_;
};
