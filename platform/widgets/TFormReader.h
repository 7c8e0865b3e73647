#pragma once
// Reads a stored layout in the text notation
//
//   object Form1: TForm1
//     Caption = 'Title'
//     object Button1: TButton
//       Left = 8
//       OnClick = Button1Click
//     end
//   end
//
// and builds it into a form. Whatever the layout names and the form or the class registry do
// not know is an EFormError that gives the file and line.
#include "platform/widgets/TFormValue.h"

#include <QString>
#include <QStringList>

#include <vector>

class TComponentRegistry;
class TForm;
class TPublished;

class TFormReader {
public:
    // Reads the whole file (a path or a Qt resource) now; EFormError if it cannot.
    explicit TFormReader(const QString& path);
    // Parses text already in hand; `fileName` only names it in errors.
    TFormReader(const QString& fileName, const QString& text);

    void Read(TForm& form, TPublished& published);
    void Read(TForm& form, TPublished& published, const TComponentRegistry& registry);

private:
    struct Object {
        QString name;
        QString className;
        int line = 0;
        std::vector<TFormProperty> properties;
        std::vector<Object> children;
    };

    [[noreturn]] void Fail(int line, const QString& what) const;
    bool AtEnd() const { return next_ >= lines_.size(); }
    QString NextLine(int& number);
    Object ParseObject();
    TFormValue ParseValue(QString text, int line);
    QString ParseString(QString text, int line);
    TFormValue ParseCollection(int line);

    void Apply(TForm& form, TPublished& published, const Object& root, const TComponentRegistry& registry);
    template <class C>
    void SetProperties(C& component, const Object& object, const TPublished& published);

    QString fileName_;
    QStringList lines_;
    qsizetype next_ = 0;
};
