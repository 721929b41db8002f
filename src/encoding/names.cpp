// Encoding names: the built-in encodings and their aliases, and names handed to iconv.
#include <cstring>

#include "encoding/encoding.h"

namespace quillon {
namespace detail {

namespace {

// One row of the built-in table. Several rows may share a charset, and none carries kIconv. The
// names are string literals, so a pointer to a row stays valid for the whole run.
struct Alias {
    const char* name;
    Charset charset;
};

// Names compared without regard to case. The UTF-16 and UTF-32 names without a byte order
// read as big-endian, the order such text takes without a mark; detection settles the order
// from the bytes before any name is looked up for reading.
constexpr Alias kAliases[] = {
    {"UTF-8", Charset::kUtf8},
    {"UTF8", Charset::kUtf8},
    {"UTF-16LE", Charset::kUtf16LE},
    {"UTF16LE", Charset::kUtf16LE},
    {"UTF-16BE", Charset::kUtf16BE},
    {"UTF16BE", Charset::kUtf16BE},
    {"UTF-16", Charset::kUtf16BE},
    {"UTF16", Charset::kUtf16BE},
    {"ISO-10646-UCS-2", Charset::kUtf16BE},
    {"UCS-2", Charset::kUtf16BE},
    {"UTF-32LE", Charset::kUtf32LE},
    {"UTF32LE", Charset::kUtf32LE},
    {"UTF-32BE", Charset::kUtf32BE},
    {"UTF32BE", Charset::kUtf32BE},
    {"UTF-32", Charset::kUtf32BE},
    {"UTF32", Charset::kUtf32BE},
    {"ISO-10646-UCS-4", Charset::kUtf32BE},
    {"UCS-4", Charset::kUtf32BE},
    {"ISO-8859-1", Charset::kLatin1},
    {"ISO8859-1", Charset::kLatin1},
    {"ISO_8859-1", Charset::kLatin1},
    {"ISO_8859-1:1987", Charset::kLatin1},
    {"LATIN1", Charset::kLatin1},
    {"LATIN-1", Charset::kLatin1},
    {"L1", Charset::kLatin1},
    {"IBM819", Charset::kLatin1},
    {"CP819", Charset::kLatin1},
    {"ISO-IR-100", Charset::kLatin1},
    {"CSISOLATIN1", Charset::kLatin1},
    {"US-ASCII", Charset::kAscii},
    {"ASCII", Charset::kAscii},
    {"ANSI_X3.4-1968", Charset::kAscii},
    {"ISO646-US", Charset::kAscii},
    {"ISO-IR-6", Charset::kAscii},
    {"IBM367", Charset::kAscii},
    {"CP367", Charset::kAscii},
    {"CSASCII", Charset::kAscii},
    {"US", Charset::kAscii},
    {"WINDOWS-1252", Charset::kWindows1252},
    {"CP1252", Charset::kWindows1252},
    {"X-CP1252", Charset::kWindows1252},
    {"MS-ANSI", Charset::kWindows1252},
};

// Gives the one spelling stored in EncodingChoice::name for a built-in encoding, whichever alias
// was asked for. The longest, "windows-1252", has 12 characters, well within that array.
const char* CanonicalName(Charset charset) {
    switch (charset) {
        case Charset::kUtf8:
            return "UTF-8";
        case Charset::kUtf16LE:
            return "UTF-16LE";
        case Charset::kUtf16BE:
            return "UTF-16BE";
        case Charset::kUtf32LE:
            return "UTF-32LE";
        case Charset::kUtf32BE:
            return "UTF-32BE";
        case Charset::kLatin1:
            return "ISO-8859-1";
        case Charset::kAscii:
            return "US-ASCII";
        case Charset::kWindows1252:
            return "windows-1252";
        // An iconv encoding has no fixed name here; LookupEncoding stores the caller's spelling
        // instead.
        case Charset::kIconv:
            break;
    }
    return "";
}

// a is counted by length and needs no NUL, while b must end in one. Only ASCII letters are folded,
// so the locale has no influence.
bool SameNameIgnoringCase(const char* a, size_t length, const char* b) {
    for (size_t i = 0; i < length; ++i, ++b) {
        char x = a[i];
        char y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        // The NUL test keeps b from running past its end: "UTF-16LE" against "UTF-16" stops at
        // index 6.
        if (x != y || y == '\0') return false;
    }
    // Rejects a mere prefix: "UTF-1" against "UTF-16" leaves b at '6'.
    return *b == '\0';
}

// Scans the table in order and returns null when no built-in encoding has this name.
const Alias* FindAlias(const char* name, size_t length) {
    for (const Alias& alias : kAliases) {
        if (SameNameIgnoringCase(name, length, alias.name)) return &alias;
    }
    return nullptr;
}

bool IsUtf16Family(Charset c) {
    return c == Charset::kUtf16LE || c == Charset::kUtf16BE;
}
bool IsUtf32Family(Charset c) {
    return c == Charset::kUtf32LE || c == Charset::kUtf32BE;
}

}  // namespace

// EncName -> [A-Za-z] ([A-Za-z0-9._] | '-')*
// Only such names reach iconv, so a document cannot smuggle a path or an option ("//IGNORE",
// which would drop what does not convert) into it.
bool IsEncodingName(const char* name, size_t length) {
    // The length is tested first, so an accepted name always fits a kMaxEncodingName + 1 buffer
    // with its NUL.
    return length <= kMaxEncodingName && MatchesEncodingNameRule(name, length);
}

bool MatchesEncodingNameRule(const char* name, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        const char ch = name[i];
        const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        // A digit, dot or dash may follow but not lead: "8859-1" is refused, "L1" passes.
        if (i == 0 && !letter) return false;
        if (!letter && !(ch >= '0' && ch <= '9') && ch != '.' && ch != '_' && ch != '-') {
            return false;
        }
    }
    return true;
}

// Built-in aliases are tried before iconv, so "latin1" gives kLatin1 and "ISO-8859-1" without
// opening a conversion. On false, *choice is left as it was.
bool LookupEncoding(const char* name, size_t length, EncodingChoice* choice) {
    if (!IsEncodingName(name, length)) return false;
    if (const Alias* alias = FindAlias(name, length)) {
        choice->charset = alias->charset;
        std::strcpy(choice->name, CanonicalName(alias->charset));
        return true;
    }
    // iconv needs a terminated string, and name is only counted by length.
    char copy[kMaxEncodingName + 1];
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    if (!IconvSupports(copy)) return false;
    choice->charset = Charset::kIconv;
    // Copies the NUL too.
    std::memcpy(choice->name, copy, length + 1);
    return true;
}

// The result may point into choice, so it must not outlive it.
const char* DeclaredName(const EncodingChoice& choice, bool byteOrderMark) {
    if (byteOrderMark && IsUtf16Family(choice.charset)) return "UTF-16";
    if (byteOrderMark && IsUtf32Family(choice.charset)) return "UTF-32";
    return choice.name;
}

bool NameFits(const char* name, size_t length, const EncodingChoice& choice, bool byteOrderMark) {
    // Only the chosen spelling counts here, apart from case; another name for the same iconv
    // encoding does not fit.
    if (choice.charset == Charset::kIconv) return SameNameIgnoringCase(name, length, choice.name);
    const Alias* alias = FindAlias(name, length);
    if (!alias) return false;
    // "UTF-16" is listed as big-endian, so it fits unmarked kUtf16BE text but not unmarked
    // kUtf16LE text.
    if (alias->charset == choice.charset) return true;
    // "UTF-16" with a mark describes either byte order.
    if (!byteOrderMark) return false;
    // The spelling is compared, not the alias's charset: for marked little-endian text "UTF-16"
    // fits, but "UTF-16BE" maps to the same charset and would name the wrong order.
    if (IsUtf16Family(choice.charset) && (SameNameIgnoringCase(name, length, "UTF-16") ||
                                          SameNameIgnoringCase(name, length, "UTF16"))) {
        return true;
    }
    return IsUtf32Family(choice.charset) && (SameNameIgnoringCase(name, length, "UTF-32") ||
                                             SameNameIgnoringCase(name, length, "UTF32"));
}

}  // namespace detail
}  // namespace quillon
