// Inputs built in memory for the scaling and adversarial rows, deterministic and cached.
#include <map>
#include <string>

#include "suite.h"

namespace bench {

namespace {

// One attribute-heavy record with a little text; fields vary with the index only.
void AppendRecord(std::string* out, int index) {
    static const char* const kCities[] = {"Lagos", "Göteborg", "Porto", "Kraków", "Lyon"};
    out->append("  <record id=\"");
    out->append(std::to_string(index));
    out->append("\" name=\"user");
    // Names repeat after 9973 records while ids stay unique: record 9974 is user1 again.
    out->append(std::to_string(index % 9973));
    out->append("\" city=\"");
    out->append(kCities[index % 5]);
    out->append("\" score=\"");
    out->append(std::to_string(index % 100));
    out->append(".5\" active=\"");
    out->append(index % 3 ? "true" : "false");
    out->append("\">Note ");
    out->append(std::to_string(index));
    out->append(" &amp; more</record>\n");
}

}  // namespace

// Each size is built once and kept. The reference stays valid across later calls, since a std::map
// never moves its entries.
const std::string& RecordsOfSize(size_t bytes) {
    static std::map<size_t, std::string> cache;
    std::string& text = cache[bytes];
    // Empty means not built yet; a built text holds at least the header and the closing tag.
    if (text.empty()) {
        const std::string close = "</records>\n";
        text = "<?xml version=\"1.0\"?>\n<records>\n";
        // Counting the closing tag in the test makes the result at least the requested size, over
        // it by less than one record.
        for (int i = 1; text.size() + close.size() < bytes; ++i)
            AppendRecord(&text, i);
        text += close;
    }
    return text;
}

// Numbering keeps the names distinct, as well-formed XML demands: a count of 2 gives a0="0" and
// a1="1".
std::string ManyAttributes(int count) {
    std::string text = "<r";
    for (int i = 0; i < count; ++i) {
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    return text + "/>";
}

std::string ManySiblings(int count) {
    std::string text = "<r>";
    for (int i = 0; i < count; ++i)
        text += "<e/>";
    return text + "</r>";
}

std::string LongText(size_t bytes) {
    static const std::string kLine =
        "A long run of character data, with an entity &amp; a line feed at its end.\n";
    std::string text = "<r>";
    // The text stays below the requested size until the closing tag, which can take it at most 3
    // bytes past.
    while (text.size() + kLine.size() < bytes)
        text += kLine;
    return text + "</r>";
}

std::string LongAttributeValue(size_t bytes) {
    static const std::string kPiece = "value with an entity &amp; and spaces ";
    std::string text = "<r v=\"";
    while (text.size() + kPiece.size() < bytes)
        text += kPiece;
    return text + "\"/>";
}

// No tag is ever closed, so a parser reaches the end of input with count elements open.
std::string NestedStartTags(int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i)
        text += "<a>";
    return text;
}

// Each level is ten times the one below, so lol9 stands for 10^9 copies of lol, 3 GB from under a
// kilobyte of input.
std::string EntityLaughs() {
    std::string text = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&lol" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><lolz>&lol9;</lolz>";
}

std::string EntityLaughsInDefault() {
    std::string text = EntityLaughs();
    // The first "]>" ends the internal subset, because the entity declarations before it close
    // with a quote and a bracket.
    return text.substr(0, text.find("]>")) + "<!ATTLIST b d CDATA \"&lol9;\">]><lolz/>";
}

std::string EntityMarkupReferences(int count) {
    std::string text = "<!DOCTYPE a [<!ENTITY e \"<b/>\"><!ATTLIST b d CDATA 'x'>]><a>";
    for (int i = 0; i < count; ++i)
        text += "&e; ";
    return text + "</a>";
}

// Growth is linear in count: 1000 five-byte references expand to about 65.5 million characters.
std::string EntityQuadratic(int count) {
    std::string text =
        "<!DOCTYPE big [<!ENTITY big \"" + std::string(size_t{64} << 10, 'x') + "\">]><big>";
    for (int i = 0; i < count; ++i)
        text += "&big;";
    return text + "</big>";
}

}  // namespace bench
