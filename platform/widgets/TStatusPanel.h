#pragma once
// One panel of a status bar: a sunken box with a line of text. The bar stretches its last panel
// to its right edge.
#include <QLabel>
#include <QPointer>
#include <QString>

class TStatusBar;

class TStatusPanel {
public:
    static constexpr int DefaultWidth = 50;

    explicit TStatusPanel(TStatusBar& bar);
    ~TStatusPanel();
    TStatusPanel(const TStatusPanel&) = delete;
    TStatusPanel& operator=(const TStatusPanel&) = delete;

    QString Text() const { return label_->text(); }
    void SetText(const QString& text);
    int Width() const noexcept { return width_; }
    void SetWidth(int width);
    QLabel* Handle() const noexcept { return label_; }

private:
    TStatusBar& bar_;
    QPointer<QLabel> label_;
    int width_ = DefaultWidth;
};
