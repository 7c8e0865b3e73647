// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/order/AnsiCodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>

namespace {

// Read from the environment, not the process: Qt switches the process to a UTF-8 locale.
std::string UserCodeSet()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return "UTF-8";
    std::string codeSet = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    // The C/POSIX locale reports ASCII; its files are UTF-8 in practice.
    if (codeSet.empty() || codeSet == "ANSI_X3.4-1968" || codeSet == "ASCII" || codeSet == "US-ASCII")
        return "UTF-8";
    return codeSet;
}

bool IsUtf8Name(std::string_view name)
{
    return ucnv_compareNames(std::string(name).c_str(), "UTF-8") == 0;
}

// The code page's own table from the C library, one byte at a time: a byte it leaves unmapped
// is invalid (ICU's tables fill some such gaps, as windows-1251's 0x98 with U+0098). Null when
// some byte needs more bytes after it, or stands for more than one UTF-16 unit.
std::unique_ptr<TAnsiDecoder::ByteTable> MakeByteTable(const std::string& name)
{
    const iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    auto table = std::make_unique<TAnsiDecoder::ByteTable>();
    bool single = true;
    for (int b = 0; b < 256 && single; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        const std::size_t produced = sizeof out - outLeft;
        if (r == static_cast<std::size_t>(-1) && errno == EILSEQ)
            (*table)[b] = u'\uFFFD';
        else if (r != static_cast<std::size_t>(-1) && produced == 2)
            (*table)[b] = static_cast<char16_t>(out[0] | (out[1] << 8));
        else
            single = false;
    }
    iconv_close(cd);
    return single ? std::move(table) : nullptr;
}

// One table for each code page, made once and kept for the run.
const TAnsiDecoder::ByteTable* ByteTableOf(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<TAnsiDecoder::ByteTable>> tables;
    const std::lock_guard lock(mutex);
    auto it = tables.find(name);
    if (it == tables.end())
        it = tables.emplace(name, MakeByteTable(name)).first;
    return it->second.get();
}

} // namespace

const std::string& AnsiCodePage()
{
    static const std::string codePage = UserCodeSet();
    return codePage;
}

TAnsiDecoder::TAnsiDecoder(std::string_view codePage)
{
    const std::string name(codePage.empty() ? std::string_view(AnsiCodePage()) : codePage);
    utf8_ = IsUtf8Name(name);
    if (utf8_)
        return;
    table_ = ByteTableOf(name);
    if (table_)
        return;
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) {
        // An unknown code set still has to show something: read it as UTF-8.
        converter_ = nullptr;
        utf8_ = true;
        return;
    }
    ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
}

TAnsiDecoder::~TAnsiDecoder()
{
    if (converter_)
        ucnv_close(converter_);
}

void TAnsiDecoder::Decode(std::string_view bytes, std::u16string& out) const
{
    // Past a gigabyte only the start of a line is decoded: enough to show it. The order reads
    // long lines in place instead.
    bytes = bytes.substr(0, MaxBytes);
    if (table_) {
        out.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            out[i] = (*table_)[static_cast<unsigned char>(bytes[i])];
        return;
    }
    const auto length = static_cast<int32_t>(bytes.size());
    // Every byte gives at most one UTF-16 unit in UTF-8 and in the 8-bit code pages; multi-byte
    // code pages need at most two.
    UErrorCode status = U_ZERO_ERROR;
    int32_t produced = 0;
    const auto convert = [&](std::size_t room) {
        out.resize(room);
        status = U_ZERO_ERROR;
        const auto capacity = static_cast<int32_t>(out.size());
        if (utf8_) {
            u_strFromUTF8WithSub(out.data(), capacity, &produced, bytes.data(), length, 0xFFFD, nullptr, &status);
        } else {
            ucnv_reset(converter_);
            produced = ucnv_toUChars(converter_, out.data(), capacity, bytes.data(), length, &status);
        }
    };
    convert(static_cast<std::size_t>(length) * (utf8_ ? 1 : 2) + 1);
    if (status == U_BUFFER_OVERFLOW_ERROR)
        convert(static_cast<std::size_t>(produced) + 1);
    if (U_FAILURE(status))
        produced = 0;
    out.resize(static_cast<std::size_t>(produced));
}
