// quillon's rows by input encoding: each corpus document parsed from its UTF-8, UTF-16 and
// ISO-8859-1 twins. Every row counts the bytes of the UTF-8 twin, so the rows of one document
// compare by MB/s directly: the cost of decoding shows as a lower speed.
#include <quillon.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "suite.h"

namespace bench {
namespace {

// The document without its XML declaration, if it has one.
std::string WithoutDeclaration(const std::string& text) {
    if (text.compare(0, 5, "<?xml") != 0) return text;
    const size_t end = text.find("?>");
    return end == std::string::npos ? text : text.substr(end + 2);
}

// Calls put(cp) for each character of UTF-8 text (which the corpus documents are).
template <class Put>
void ForEachCodePoint(const std::string& text, Put put) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        uint32_t cp = *p++;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3Fu >> more;
        for (; more > 0 && p < end; --more)
            cp = cp << 6 | (*p++ & 0x3F);
        put(cp);
    }
}

std::string Utf16Twin(const std::string& text) {
    std::string out = "\xFF\xFE";
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + WithoutDeclaration(text);
    ForEachCodePoint(body, [&](uint32_t cp) {
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    });
    return out;
}

// Characters past 0xFF become references; the corpus has them in text and values only.
std::string Latin1Twin(const std::string& text) {
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    ForEachCodePoint(WithoutDeclaration(text), [&out](uint32_t cp) {
        if (cp <= 0xFF) {
            out += static_cast<char>(cp);
        } else {
            out += "&#" + std::to_string(cp) + ";";
        }
    });
    return out;
}

void ParseTwin(benchmark::State& state, const std::string& twin, size_t utf8Bytes) {
    for (auto _ : state) {
        quillon::XMLDocument doc;
        if (doc.Parse(twin.data(), twin.size()) != quillon::XML_SUCCESS) {
            state.SkipWithError(doc.ErrorStr());
            break;
        }
        benchmark::DoNotOptimize(doc.FirstChildNode());
    }
    CountInputBytes(state, utf8Bytes);
}

void RegisterQuillonEncodings(const std::vector<const Input*>& corpus) {
    for (const Input* input : corpus) {
        const size_t bytes = input->text.size();
        AddRow("encoding", "utf8", input, [bytes](benchmark::State& state, const Input& in) {
            ParseTwin(state, in.text, bytes);
        });
        const std::string utf16 = Utf16Twin(input->text);
        AddRow("encoding", "utf16", input, [utf16, bytes](benchmark::State& state, const Input&) {
            ParseTwin(state, utf16, bytes);
        });
        const std::string latin1 = Latin1Twin(input->text);
        AddRow("encoding", "latin1", input, [latin1, bytes](benchmark::State& state, const Input&) {
            ParseTwin(state, latin1, bytes);
        });
    }
}

const bool registered = AddSuite(RegisterQuillonEncodings);

}  // namespace
}  // namespace bench
