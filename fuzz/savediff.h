// What another parser reads: a document and quillon's output of it, each parsed by libxml2 and
// dumped in one canonical form, so that a save that changes the document shows as a difference.
//
// libxml2 runs without the network, without loading the DTD or any external entity (the loader
// refuses every one), once with references kept as references and once with them substituted.
// The dump lists the XML declaration's version and standalone, the DOCTYPE with the internal
// subset's declarations, and the tree: element names, namespace declarations and attributes in
// order, text (CDATA sections count as text, and adjacent texts are one), references, comments
// and processing instructions.
//
// Three things are compared loosely, on both sides alike:
// - attribute values with TAB, LF and CR as spaces: quillon does not normalise values when it
//   reads, so a literal TAB/LF/CR is written back as a character reference, which a reader then
//   keeps;
// - text of white space only is dropped where the reading mode drops it, or where an indented
//   layout adds some (never inside xml:space="preserve", where none is added);
// - in the collapse mode, text is trimmed and each inner run of white space is one space, each
//   text on its own (the mode trims every text node, also next to a CDATA section).
#ifndef QUILLON_FUZZ_SAVEDIFF_H
#define QUILLON_FUZZ_SAVEDIFF_H

#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillon.h"

namespace savediff {

// How the dumps of both sides are made comparable.
struct Normal {
    bool dropBlankText = false;  // text of white space only is left out
    bool collapse = false;       // text is trimmed, inner runs become one space
    bool crAsLf = false;         // CR in text reads as LF (see CrFromEntities)
};

// Whether an entity's text in the DOCTYPE holds a character reference to CR. libxml2 reads such
// a CR, when the entity is expanded in content, as a line end (CR LF as one LF), where XML keeps
// it a CR (line ends are normalised before references are read), and the saved `&#13;` then
// reads as the CR it is.
inline bool CrFromEntities(const std::string& bytes) {
    if (bytes.find("<!ENTITY") == std::string::npos) return false;
    for (const char* ref : {"&#13;", "&#xD;", "&#xd;", "&#x0D;", "&#x0d;", "&#013;"})
        if (bytes.find(ref) != std::string::npos) return true;
    return false;
}

inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// text with its white space trimmed and each run of it made one space, as collapse mode reads.
inline std::string Collapsed(const std::string& text) {
    std::string collapsed;
    bool space = false;
    for (char c : text) {
        if (IsXmlSpace(c)) {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    return collapsed;
}

inline xmlParserInputPtr RefuseEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

inline void QuietErrors(void*, const char*, ...) {}

inline void SetUpLibxml() {
    static const bool done = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseEntity);
        xmlSetGenericErrorFunc(nullptr, QuietErrors);
        return true;
    }();
    (void)done;
}

class Dumper {
  public:
    explicit Dumper(const Normal& normal) : normal_(normal) {}

    std::string Run(xmlDocPtr doc) {
        out_ += "version ";
        out_ += doc->version ? reinterpret_cast<const char*>(doc->version) : "-";
        // -1: no XML declaration, -2: one without standalone; a save may add a declaration.
        out_ +=
            " standalone " + std::to_string(doc->standalone == -2 ? -1 : doc->standalone) + "\n";
        for (xmlNodePtr node = doc->children; node; node = node->next)
            Node(node, false);
        Flush(false);
        return out_;
    }

  private:
    static std::string Str(const xmlChar* s) {
        return s ? reinterpret_cast<const char*>(s) : "<null>";
    }

    // The value with TAB, LF and CR as spaces; for an attribute that the internal subset
    // declares with a tokenized type also trimmed, with one space between tokens, since a
    // reader normalises those further and a TAB written as `&#9;` is no longer white space
    // to that normalisation.
    static std::string AttributeValue(xmlNodePtr element, xmlAttrPtr attr) {
        std::string value;
        for (xmlNodePtr child = attr->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content)
                value += reinterpret_cast<const char*>(child->content);
            else if (child->type == XML_ENTITY_REF_NODE)
                value += "&" + Str(child->name) + ";";
        }
        for (char& c : value)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        xmlDocPtr doc = element->doc;
        if (!doc || !doc->intSubset) return value;
        std::string name = Str(attr->name);
        if (attr->ns && attr->ns->prefix) name = Str(attr->ns->prefix) + ":" + name;
        const xmlAttributePtr declared = xmlGetDtdAttrDesc(
            doc->intSubset, BAD_CAST QName(element).c_str(), BAD_CAST name.c_str());
        if (!declared || declared->atype == XML_ATTRIBUTE_CDATA) return value;
        std::string tokens;
        bool space = false;
        for (char c : value) {
            if (c == ' ') {
                space = true;
                continue;
            }
            if (space && !tokens.empty()) tokens += ' ';
            space = false;
            tokens += c;
        }
        return tokens;
    }

    static std::string QName(xmlNodePtr node) {
        std::string name;
        if (node->ns && node->ns->prefix) name = Str(node->ns->prefix) + ":";
        return name + Str(node->name);
    }

    static bool IsBlank(const xmlChar* text) {
        for (const xmlChar* p = text; p && *p; ++p)
            if (!IsXmlSpace(static_cast<char>(*p))) return false;
        return true;
    }

    void Flush(bool preserve) {
        if (!hasText_) return;
        hasText_ = false;
        std::string text;
        text.swap(text_);
        bool blank = true;
        for (char c : text)
            if (!IsXmlSpace(c)) blank = false;
        if (blank && normal_.dropBlankText && !preserve) return;
        if (normal_.crAsLf) {
            // As libxml2 reads such a CR: a CR LF as one LF, a CR alone as an LF.
            std::string lf;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
                lf += text[i] == '\r' ? '\n' : text[i];
            }
            text.swap(lf);
        }
        if (normal_.collapse && !preserve && !cdata_) {
            text = Collapsed(text);
        }
        out_ += "text " + Escaped(text) + "\n";
    }

    static std::string Escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\\')
                out += "\\\\";
            else
                out += c;
        }
        return out;
    }

    // A public identifier with its white space normalised, as identifiers are matched. (libxml2
    // keeps a CR in one raw, where the line-end handling that comes before parsing makes it an
    // LF, which quillon writes.)
    static std::string PublicId(const xmlChar* id) {
        if (!id) return "<null>";
        std::string out;
        bool space = false;
        for (const xmlChar* p = id; *p; ++p) {
            if (IsXmlSpace(static_cast<char>(*p))) {
                space = true;
                continue;
            }
            if (space && !out.empty()) out += ' ';
            space = false;
            out += static_cast<char>(*p);
        }
        return out;
    }

    void Dtd(xmlDtdPtr dtd) {
        out_ += "doctype " + Str(dtd->name) + " " + PublicId(dtd->ExternalID) + " " +
                Escaped(Str(dtd->SystemID)) + "\n";
        for (xmlNodePtr node = dtd->children; node; node = node->next) {
            switch (node->type) {
                case XML_ENTITY_DECL: {
                    xmlEntityPtr e = reinterpret_cast<xmlEntityPtr>(node);
                    out_ += "  entity " + std::to_string(e->etype) + " " + Str(e->name) + " " +
                            PublicId(e->ExternalID) + " " + Escaped(Str(e->SystemID)) + " " +
                            Escaped(Str(e->content)) + "\n";
                    break;
                }
                case XML_ELEMENT_DECL: {
                    xmlElementPtr e = reinterpret_cast<xmlElementPtr>(node);
                    out_ += "  element " + Str(e->name) + " " + std::to_string(e->etype) + "\n";
                    break;
                }
                case XML_ATTRIBUTE_DECL: {
                    xmlAttributePtr a = reinterpret_cast<xmlAttributePtr>(node);
                    out_ += "  attlist " + Str(a->elem) + " " + Str(a->name) + " " +
                            std::to_string(a->atype) + " " + std::to_string(a->def) + " " +
                            Escaped(Str(a->defaultValue)) + "\n";
                    break;
                }
                case XML_COMMENT_NODE:
                    out_ += "  comment " + Escaped(Str(node->content)) + "\n";
                    break;
                case XML_PI_NODE:
                    out_ += "  pi " + Str(node->name) + " " + Escaped(Str(node->content)) + "\n";
                    break;
                default:
                    break;
            }
        }
    }

    void Node(xmlNodePtr node, bool preserve) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                // The collapse mode collapses each text on its own and no CDATA section, so
                // there the two kinds are not joined.
                const bool cdata = node->type == XML_CDATA_SECTION_NODE;
                // White space between markup (next to a CDATA section too) is a text of its
                // own to the modes that drop it.
                if (!cdata && normal_.dropBlankText && !preserve && IsBlank(node->content)) return;
                if (normal_.collapse && hasText_ && cdata != cdata_) Flush(preserve);
                cdata_ = cdata;
                if (node->content) text_ += reinterpret_cast<const char*>(node->content);
                hasText_ = true;
                return;
            }
            default:
                break;
        }
        Flush(preserve);
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                out_ += "(" + QName(node);
                // A namespace declaration is an attribute value too.
                for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
                    std::string href = Str(ns->href);
                    for (char& c : href)
                        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
                    out_ += " xmlns:" + Str(ns->prefix) + "=\"" + href + "\"";
                }
                bool inner = preserve;
                for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
                    std::string name;
                    if (attr->ns && attr->ns->prefix) name = Str(attr->ns->prefix) + ":";
                    name += Str(attr->name);
                    const std::string value = AttributeValue(node, attr);
                    out_ += " " + name + "=\"" + Escaped(value) + "\"";
                    if (name == "xml:space") inner = value == "preserve";
                }
                out_ += "\n";
                for (xmlNodePtr child = node->children; child; child = child->next)
                    Node(child, inner);
                Flush(inner);
                out_ += ")\n";
                return;
            }
            case XML_ENTITY_REF_NODE:
                out_ += "ref " + Str(node->name) + "\n";
                return;
            case XML_COMMENT_NODE:
                out_ += "comment " + Escaped(Str(node->content)) + "\n";
                return;
            case XML_PI_NODE:
                out_ += "pi " + Str(node->name) + " " + Escaped(Str(node->content)) + "\n";
                return;
            case XML_DTD_NODE:
                Dtd(reinterpret_cast<xmlDtdPtr>(node));
                return;
            default:
                out_ += "node " + std::to_string(node->type) + "\n";
                return;
        }
    }

    Normal normal_;
    std::string out_;
    std::string text_;
    bool hasText_ = false;
    bool cdata_ = false;
};

// libxml2's reading of the bytes as a dump, or false when it refuses them. encoding forces
// the encoding (null: as the bytes say).
inline bool Read(const std::string& bytes, bool substitute, const char* encoding,
                 const Normal& normal, std::string* dump, std::string* error = nullptr) {
    SetUpLibxml();
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    if (substitute) options |= XML_PARSE_NOENT;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return false;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      encoding, options);
    if (!doc) {
        if (error) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            *error = e && e->message ? e->message : "refused";
        }
        xmlFreeParserCtxt(ctxt);
        return false;
    }
    *dump = Dumper(normal).Run(doc);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return true;
}

// How the dumps are made comparable for an output read in a white-space mode and laid out
// compact or indented.
inline Normal NormalFor(quillon::Whitespace mode, bool compact, const std::string& original) {
    Normal normal;
    normal.dropBlankText = !compact || mode != quillon::WHITESPACE_PRESERVE;
    normal.collapse = mode == quillon::WHITESPACE_COLLAPSE;
    normal.crAsLf = CrFromEntities(original);
    return normal;
}

// Whether the reading without substitution can agree: with entity processing on, quillon
// expands the references to internal entities, which that reading keeps as references.
inline bool UnsubstitutedComparable(bool entities, const std::string& originalDump) {
    return !entities || originalDump.find("\n  entity 1 ") == std::string::npos;
}

// The first line where two dumps differ, with a little context; empty when equal.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return std::string();
    size_t i = 0;
    size_t line = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        if (a[i] == '\n') line = i + 1;
        ++i;
    }
    const auto lineAt = [](const std::string& s, size_t from) {
        size_t end = s.find('\n', from);
        std::string l = s.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (l.size() > 200) l = l.substr(0, 200) + "...";
        return l;
    };
    return "original: " + lineAt(a, line) + "\n  output: " + lineAt(b, line);
}

// The bytes turned from the encoding named into UTF-8 with the platform's iconv (a byte-order
// mark becomes U+FEFF); false when they are not valid in it. libxml2 reads no UTF-32, so those
// saves are read this way, as UTF-8 whatever their declaration says.
inline bool ToUtf8(const char* name, std::string* bytes) {
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four UTF-8 bytes at most for each byte of an 8-bit encoding, fewer for the others.
    std::string out(bytes->size() * 4 + 16, '\0');
    char* in = &(*bytes)[0];
    size_t inLeft = bytes->size();
    char* to = &out[0];
    size_t toLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - toLeft);
    bytes->swap(out);
    return ok;
}

// The encoding that an 8-bit text's XML declaration names, or empty: none, or one of those that
// libxml2 reads without iconv.
inline std::string DeclaredEncoding(const std::string& text) {
    if (text.compare(0, 6, "<?xml ") != 0) return std::string();
    const size_t end = text.find("?>");
    const size_t at = text.find("encoding", 0);
    if (end == std::string::npos || at == std::string::npos || at > end) return std::string();
    const size_t open = text.find_first_of("\"'", at);
    if (open == std::string::npos || open > end) return std::string();
    const size_t close = text.find(text[open], open + 1);
    if (close == std::string::npos || close > end) return std::string();
    std::string name = text.substr(open + 1, close - open - 1);
    for (const char* own : {"UTF-8", "UTF-16", "ISO-8859-1", "US-ASCII", "ASCII"})
        if (strcasecmp(name.c_str(), own) == 0) return std::string();
    return name;
}

// Whether libxml2 reads output (bytes, in the encoding forced or as they say; saved in savedIn
// when known) as the document it read in original, for quillon's reading with these settings: the
// first difference, or empty. Both readings are compared, with references kept and substituted,
// where they can agree; a reading of the original that libxml2 refuses is not compared.
inline std::string Difference(const std::string& original, bool entities, quillon::Whitespace mode,
                              bool compact, const std::string& output, const char* encoding,
                              const char* savedIn = nullptr) {
    const Normal normal = NormalFor(mode, compact, original);
    for (bool substitute : {false, true}) {
        std::string before;
        if (!Read(original, substitute, nullptr, normal, &before)) continue;
        if (!substitute && !UnsubstitutedComparable(entities, before)) continue;
        std::string after;
        std::string error;
        if (!Read(output, substitute, encoding, normal, &after, &error)) {
            // libxml2 fails on some text that is well formed: in encodings it reads through
            // iconv (seen in ISO-8859-5: a long run of non-ASCII after a line break), and in
            // UTF-16 without a byte-order mark where the declaration is long (many spaces
            // before `version`). Such an output is read once more, converted by iconv first,
            // from the encoding it was saved in (savedIn) or else the one its declaration names.
            std::string converted = output;
            const std::string declared =
                savedIn && std::strcmp(savedIn, "UTF-8") != 0 ? savedIn : DeclaredEncoding(output);
            if (encoding || declared.empty() || !ToUtf8(declared.c_str(), &converted) ||
                !Read(converted, substitute, "UTF-8", normal, &after))
                return "libxml2 refuses the output: " + error;
        }
        const std::string difference = FirstDifference(before, after);
        if (!difference.empty()) return (substitute ? "substituted: " : "") + difference;
    }
    return std::string();
}

// The encodings that a save is tried in besides the document's own.
inline const std::vector<const char*>& SaveEncodings() {
    static const std::vector<const char*> names = {
        "UTF-8",     "UTF-16LE", "UTF-16BE", "ISO-8859-1", "windows-1252",
        "Shift_JIS", "EUC-JP",   "US-ASCII", "UTF-32LE",   "UTF-32BE"};
    return names;
}

// The document saved through a FILE* in memory; false when the save fails (the error code in
// *code).
inline bool SavedToStream(quillon::XMLDocument& doc, bool compact, std::string* bytes,
                          quillon::XMLError* code) {
    char* buffer = nullptr;
    size_t size = 0;
    *code = quillon::XML_ERROR_FILE_WRITE_ERROR;
    FILE* stream = open_memstream(&buffer, &size);
    if (!stream) return false;
    *code = doc.SaveFile(stream, compact);
    std::fclose(stream);
    bytes->assign(buffer, size);
    std::free(buffer);
    return *code == quillon::XML_SUCCESS;
}

inline std::string Printed(const quillon::XMLDocument& doc, bool compact) {
    quillon::XMLPrinter printer(nullptr, compact);
    doc.Print(&printer);
    return std::string(printer.OutputText(), static_cast<size_t>(printer.OutputSize() - 1));
}

// Whether the document has text or CDATA as a top-level node (an indented layout's line breaks
// join it).
inline bool HasTopLevelText(const quillon::XMLDocument& doc) {
    for (const quillon::XMLNode* node = doc.FirstChildNode(); node; node = node->NextSiblingNode())
        if (node->ToText()) return true;
    return false;
}

}  // namespace savediff

#endif  // QUILLON_FUZZ_SAVEDIFF_H
