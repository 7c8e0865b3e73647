#include "platform/core/AnsiCodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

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
    // Past a gigabyte only the start of a line is decoded: enough to show it, and its order
    // still falls back to the bytes.
    bytes = bytes.substr(0, MaxBytes);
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

QString TAnsiDecoder::ToQString(std::string_view bytes) const
{
    std::u16string units;
    Decode(bytes, units);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}
