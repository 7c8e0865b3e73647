// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TListBoxModel.h"

#include <algorithm>
#include <string>

namespace {
QString ToQString(const TAnsiDecoder& decoder, std::string_view bytes)
{
    std::u16string units;
    decoder.Decode(bytes, units);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}
}  // namespace

TListBoxModel::TListBoxModel(TListBoxStrings& items, QObject* parent) : QAbstractListModel(parent), items_(items)
{
    items_.SetObserver(this);
}

TListBoxModel::~TListBoxModel()
{
    items_.SetObserver(nullptr);
}

int TListBoxModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : items_.Count();
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Called while painting, where nothing may throw. A row shows far less than this much
        // of a line, so a huge line costs no more to paint than a short one.
        try {
            return ToQString(decoder_, items_.Get(index.row()).substr(0, 4096));
        } catch (...) {
            return {};
        }
    default:
        return {};
    }
}

QModelIndexList TListBoxModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const
{
    const Qt::MatchFlags plain = flags & ~Qt::MatchWrap;
    if (role != Qt::DisplayRole || plain != Qt::MatchStartsWith || start.parent().isValid() || hits != 1)
        return QAbstractListModel::match(start, role, value, hits, flags);

    const QString prefix = value.toString();
    if (prefix.isEmpty())
        return QAbstractListModel::match(start, role, value, hits, flags);
    // Most typed prefixes and line starts are ASCII, which reads the same in every code page:
    // those compare as bytes, the rest are decoded.
    QByteArray ascii;
    if (std::all_of(prefix.begin(), prefix.end(), [](QChar c) { return c.unicode() < 0x80; }))
        ascii = prefix.toLatin1();
    const auto n = static_cast<std::size_t>(ascii.size());
    // A character takes at most 4 bytes in any code page ICU converts from.
    const std::size_t bytes = static_cast<std::size_t>(prefix.size()) * 4 + 4;
    const int count = items_.Count();
    const int from = start.isValid() ? start.row() : 0;
    const int stop = (flags & Qt::MatchWrap) ? count : count - from;
    for (int i = 0; i < stop; ++i) {
        const int row = (from + i) % count;
        const std::string_view line = items_.Get(row);
        const std::string_view head = line.substr(0, n);
        if (n && std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            if (head.size() == n && qstrnicmp(head.data(), ascii.constData(), n) == 0)
                return {this->index(row)};
            continue;
        }
        if (ToQString(decoder_, line.substr(0, bytes)).startsWith(prefix, Qt::CaseInsensitive))
            return {this->index(row)};
    }
    return {};
}

void TListBoxModel::StringsChanging()
{
    beginResetModel();
}

void TListBoxModel::StringsChanged()
{
    endResetModel();
}
