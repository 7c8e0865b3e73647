// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TFormParser.h"

#include "platform/widgets/EFormError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {
// These patterns are matched against whole trimmed lines. Property names and identifiers may
// contain dots, as in Font.Height. Integers are an optional minus sign followed by digits.
const QRegularExpression objectLine(QStringLiteral(R"(^object\s+([A-Za-z_]\w*)\s*:\s*([A-Za-z_]\w*)$)"));
const QRegularExpression propertyLine(QStringLiteral(R"(^([A-Za-z_][\w.]*)\s*=\s*(.*)$)"));
const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_][\w.]*$)"));
const QRegularExpression integer(QStringLiteral(R"(^-?\d+$)"));

class Parser {
public:
    // A single cursor, next_, moves through lines_. Nested objects are read by recursion on that
    // same cursor.
    Parser(const QString& fileName, const QString& text) : fileName_(fileName), lines_(text.split(QLatin1Char('\n'))) {}

    TFormObject ParseRoot()
    {
        TFormObject root = ParseObject();
        int number = 0;
        // After the root's end, only blank lines may remain, and for those NextLine returns an
        // empty string.
        if (!NextLine(number).isEmpty())
            Fail(number, QStringLiteral("text after the form's 'end'"));
        return root;
    }

private:
    [[noreturn]] void Fail(int line, const QString& what) const { FailForm(fileName_, line, what); }
    bool AtEnd() const { return next_ >= lines_.size(); }
    QString NextLine(int& number);
    TFormObject ParseObject();
    TFormValue ParseValue(QString text, int line);
    QString ParseString(QString text, int line);
    TFormValue ParseCollection(int line);

    QString fileName_;
    QStringList lines_;
    qsizetype next_ = 0;
};

// The next line that holds anything, trimmed; `number` counts from 1.
QString Parser::NextLine(int& number)
{
    while (!AtEnd()) {
        number = static_cast<int>(++next_);
        const QString line = lines_[next_ - 1].trimmed();
        if (!line.isEmpty())
            return line;
    }
    // Once the lines run out, number is the last line of the text, so an error about a missing end
    // points there.
    number = static_cast<int>(lines_.size());
    return {};
}

TFormObject Parser::ParseObject()
{
    int number = 0;
    const QString head = NextLine(number);
    // For example, "object Button1: TButton" gives the name Button1 and the class TButton.
    const auto m = objectLine.match(head);
    if (!m.hasMatch())
        Fail(number, QStringLiteral("'object Name: TClass' expected"));
    TFormObject object;
    object.name = m.captured(1);
    object.className = m.captured(2);
    object.line = number;
    for (;;) {
        if (AtEnd())
            Fail(number, QStringLiteral("'end' of %1 missing").arg(object.name));
        const qsizetype here = next_;
        const QString line = NextLine(number);
        // This is empty only when all remaining lines are blank; the AtEnd check on the next pass
        // then reports the missing end.
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("end"))
            return object;
        if (line.startsWith(QLatin1String("object "))) {
            // The cursor is rewound so that the recursive call reads the "object" header line
            // itself.
            next_ = here;
            object.children.push_back(ParseObject());
            continue;
        }
        const auto p = propertyLine.match(line);
        if (!p.hasMatch())
            Fail(number, QStringLiteral("'Name = value' expected"));
        TFormProperty property;
        property.name = p.captured(1);
        property.line = number;
        // ParseValue may consume further lines, for strings continued with '+' and for
        // collections.
        property.value = ParseValue(p.captured(2).trimmed(), number);
        object.properties.push_back(std::move(property));
    }
}

TFormValue Parser::ParseValue(QString text, int line)
{
    if (text.isEmpty())
        Fail(line, QStringLiteral("value missing"));
    // A string can also start with a character code, as in #13#10 or 'a'#9'b'.
    if (text.startsWith(QLatin1Char('\'')) || text.startsWith(QLatin1Char('#')))
        return ParseString(text, line);
    if (text.startsWith(QLatin1Char('['))) {
        if (!text.endsWith(QLatin1Char(']')))
            Fail(line, QStringLiteral("']' missing"));
        QStringList set;
        // mid drops the two brackets. "[]" gives an empty set, and "[fsBold, fsItalic]" gives two
        // members; duplicates are kept.
        const QString inner = text.mid(1, text.size() - 2).trimmed();
        if (!inner.isEmpty())
            for (const QString& item : inner.split(QLatin1Char(','))) {
                const QString name = item.trimmed();
                if (!identifier.match(name).hasMatch())
                    Fail(line, QStringLiteral("bad set member '%1'").arg(name));
                set << name;
            }
        return set;
    }
    // "<>" is an empty collection on one line, while "<" alone starts one that spans several
    // lines.
    if (text == QLatin1String("<>"))
        return TFormCollection{};
    if (text == QLatin1String("<"))
        return ParseCollection(line);
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        // The pattern lets through digit strings of any length, so toLongLong catches overflow,
        // for example for 99999999999999999999.
        const long long n = text.toLongLong(&ok);
        if (!ok)
            Fail(line, QStringLiteral("number out of range"));
        return n;
    }
    // A bare name such as Button1Click becomes an identifier; event bindings rely on this.
    if (identifier.match(text).hasMatch())
        return TFormIdent{text};
    Fail(line, QStringLiteral("cannot read the value '%1'").arg(text));
}

// 'quoted' pieces ('' inside is one quote) and #code characters, joined; a final '+' continues
// the string on the next line.
QString Parser::ParseString(QString text, int line)
{
    QString result;
    for (;;) {
        qsizetype i = 0;
        while (i < text.size()) {
            // Inside quotes, a doubled quote adds one quote character, so 'it''s' reads as it's.
            if (text[i] == QLatin1Char('\'')) {
                ++i;
                for (;;) {
                    if (i >= text.size())
                        Fail(line, QStringLiteral("string not closed"));
                    if (text[i] == QLatin1Char('\'')) {
                        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\'')) {
                            result += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    result += text[i++];
                }
            } else if (text[i] == QLatin1Char('#')) {
                // The code is the run of decimal digits after '#'. A '#' with no digits fails,
                // because toUInt on an empty string does not succeed.
                const qsizetype start = ++i;
                while (i < text.size() && text[i].isDigit())
                    ++i;
                bool ok = false;
                const uint code = text.mid(start, i - start).toUInt(&ok);
                if (!ok || code > 0x10FFFF)
                    Fail(line, QStringLiteral("bad character code"));
                result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            } else {
                // Any other character ends the pieces. What follows must be nothing at all or a
                // single '+'.
                break;
            }
        }
        const QString rest = text.mid(i).trimmed();
        if (rest.isEmpty())
            return result;
        if (rest != QLatin1String("+"))
            Fail(line, QStringLiteral("unexpected '%1' after a string").arg(rest));
        // The next non-blank line continues the string, and line follows it so that errors point
        // there. 'Hello ' + followed by 'world' reads as "Hello world".
        text = NextLine(line);
        if (text.isEmpty())
            Fail(line, QStringLiteral("string continues past the end"));
    }
}

TFormValue Parser::ParseCollection(int line)
{
    // A collection is a run of "item" ... "end" blocks closed by ">", or by "end>" in place of the
    // last item's end.
    TFormCollection v;
    for (;;) {
        QString text = NextLine(line);
        if (text.isEmpty())
            Fail(line, QStringLiteral("'>' missing"));
        if (text == QLatin1String(">"))
            return v;
        if (text != QLatin1String("item"))
            Fail(line, QStringLiteral("'item' expected"));
        std::vector<TFormProperty>& item = v.items.emplace_back();
        for (;;) {
            text = NextLine(line);
            if (text == QLatin1String("end"))
                break;
            // "end>" closes both the current item and the whole collection.
            if (text == QLatin1String("end>"))
                return v;
            const auto p = propertyLine.match(text);
            if (!p.hasMatch())
                Fail(line, QStringLiteral("'Name = value' or 'end' expected"));
            // Each item property records the line its own text came from.
            item.push_back({p.captured(1), ParseValue(p.captured(2).trimmed(), line), line});
        }
    }
}
}  // namespace

TFormObject ParseForm(const QString& fileName, const QString& text)
{
    return Parser(fileName, text).ParseRoot();
}

TFormObject ParseFormFile(const QString& path)
{
    QFile file(path);
    // The file is opened in text mode and its contents are decoded as UTF-8. Errors name only the
    // file's base name.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EFormError("Cannot read the form file " + QFile::encodeName(path).toStdString());
    return ParseForm(QFileInfo(path).fileName(), QString::fromUtf8(file.readAll()));
}

void FailForm(const QString& fileName, int line, const QString& what)
{
    // For example: "form.txt(12): value missing".
    throw EFormError(QStringLiteral("%1(%2): %3").arg(fileName).arg(line).arg(what).toStdString());
}
