// Expansion of the internal general entities that the internal subset declares, in text, in
// attribute values and in attribute defaults, within bounds on nesting, recursion and size.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/char_rules.h"
#include "core/scan.h"
#include "core/span_access.h"
#include "doctype.h"
#include "quillon.h"
#include "wellformed/xml_chars.h"

namespace quillon {

namespace {

// The name of the reference at amp (an '&') when it names a declared entity that is expanded
// (internal and parsed), else null; *after is the position after its ';'.
detail::DeclaredEntity* ExpandableAt(detail::Doctype* doctype, const char* amp, const char* end,
                                     const char** after, std::string* name,
                                     size_t known = static_cast<size_t>(-1)) {
    const char* start = amp + 1;
    if (start >= end || *start == '#') return nullptr;
    const char* stop = start;
    while (stop < end && detail::IsNamePartByte(static_cast<unsigned char>(*stop)))
        ++stop;
    if (stop == start || stop >= end || *stop != ';') return nullptr;
    const size_t length = static_cast<size_t>(stop - start);
    if (detail::IsPredefinedEntity(start, length)) return nullptr;
    detail::DeclaredEntity* entity = doctype->FindGeneral(start, length);
    if (!entity || entity->external || entity->unparsed || entity->order >= known) return nullptr;
    *after = stop + 1;
    if (name) name->assign(start, length);
    return entity;
}

// Whether the '&' at amp begins a whole reference before end: a name, "#" and digits or "#x"
// and hex digits, then ';'.
bool BeginsReference(const char* amp, const char* end) {
    const char* p = amp + 1;
    bool (*part)(unsigned char) = [](unsigned char c) { return detail::IsNamePartByte(c); };
    if (p < end && *p == '#') {
        ++p;
        part = [](unsigned char c) { return c >= '0' && c <= '9'; };
        if (p < end && *p == 'x') {
            ++p;
            part = [](unsigned char c) {
                return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
            };
        }
    }
    const char* start = p;
    while (p < end && part(static_cast<unsigned char>(*p)))
        ++p;
    return p > start && p < end && *p == ';';
}

bool HasExpandableReference(detail::Doctype* doctype, const char* p, const char* end) {
    for (;;) {
        const char* amp =
            static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        if (!amp) return false;
        const char* after;
        if (ExpandableAt(doctype, amp, end, &after, nullptr)) return true;
        p = amp + 1;
    }
}

// Copies text into *out with every reference to an expandable entity replaced by the entity's
// text, itself expanded. Character references, the predefined entities and references to other
// entities are copied as written, for the span decoding that follows (or to stay as written).
// In content, comments, CDATA sections and processing instructions of an entity's text are
// copied whole: a reference inside them is not one.
class Expander {
  public:
    // Only the first known entities are declared for the text (those before an attribute
    // default, for it); expansions made with every entity known are then neither used nor kept.
    explicit Expander(detail::Doctype* table, size_t knownEntities = static_cast<size_t>(-1))
        : doctype(table), known(knownEntities) {}

    bool Expand(const char* p, const char* end, bool content, int depth, std::string* out) {
        while (p < end) {
            const char* stop = p;
            while (stop < end && *stop != '&' && (!content || *stop != '<'))
                ++stop;
            AppendRun(p, stop, depth, out);
            p = stop;
            if (p >= end) break;
            if (*p == '<') {
                const char* tagEnd = TagEnd(p, end);
                if (!tagEnd) {
                    p = CopyMarkup(p, end, depth, out);
                    continue;
                }
                if (!ExpandTag(p, tagEnd, depth, out)) return false;
                p = tagEnd;
                continue;
            }
            const char* after;
            std::string name;
            detail::DeclaredEntity* entity = ExpandableAt(doctype, p, end, &after, &name, known);
            if (!entity) {
                // A '&' that begins no whole reference here (the parse let it stand) is a
                // character of its own: written as "&amp;", it cannot join the text an
                // expansion puts beside it into a reference ("&" then "lt;" is not "<"). So is
                // the '&' of a reference to an entity declared too late for the text: it
                // stays as written, and prints as text that reads back the same.
                if (BeginsReference(p, end) && !NamesLaterEntity(p, end)) {
                    out->push_back('&');
                } else {
                    out->append("&amp;");
                }
                ++p;
                continue;
            }
            if (entity->expanding) return Fail("entity '" + name + "' refers to itself");
            if (depth + 1 > detail::kMaxEntityDepth) {
                return Fail("entity references nest more than " +
                            std::to_string(detail::kMaxEntityDepth) + " deep");
            }
            const int mode = content ? 0 : 1;
            // With only some entities known, the expansions are this expander's own.
            const bool shared = known == static_cast<size_t>(-1);
            auto own = shared ? ownExpansions[mode].end() : ownExpansions[mode].find(entity);
            if (shared ? !entity->hasExpansion[mode] : own == ownExpansions[mode].end()) {
                std::string expansion;
                const int outerDeepest = deepest;
                deepest = depth + 1;
                entity->expanding = true;
                const bool ok =
                    Expand(entity->value.data(), entity->value.data() + entity->value.size(),
                           content, depth + 1, &expansion);
                entity->expanding = false;
                if (!ok) return false;
                const int height = deepest - depth;
                if (outerDeepest > deepest) deepest = outerDeepest;
                if (shared) {
                    entity->expansion[mode] = std::move(expansion);
                    entity->hasExpansion[mode] = true;
                    entity->expansionHeight[mode] = height;
                } else {
                    own = ownExpansions[mode]
                              .emplace(entity, std::make_pair(std::move(expansion), height))
                              .first;
                }
            } else {
                // Made before, perhaps from a shallower place: its references still nest as
                // deep here.
                const int height = shared ? entity->expansionHeight[mode] : own->second.second;
                if (depth + height > detail::kMaxEntityDepth) {
                    return Fail("entity references nest more than " +
                                std::to_string(detail::kMaxEntityDepth) + " deep");
                }
                if (depth + height > deepest) deepest = depth + height;
            }
            // Every use counts, so that many references to one large entity are bounded too.
            const std::string& expansion = shared ? entity->expansion[mode] : own->second.first;
            doctype->expanded += expansion.size();
            if (doctype->expanded > doctype->expansionLimit) {
                return Fail("expanded entities pass the size limit of " +
                            std::to_string(doctype->expansionLimit) + " bytes");
            }
            out->append(expansion);
            p = after;
        }
        return true;
    }

    const std::string& Detail() const { return detail; }

  private:
    // Whether the reference at amp names an entity declared after the first known ones.
    bool NamesLaterEntity(const char* amp, const char* end) const {
        if (known == static_cast<size_t>(-1)) return false;
        const char* start = amp + 1;
        const char* stop = start;
        while (stop < end && detail::IsNamePartByte(static_cast<unsigned char>(*stop)))
            ++stop;
        if (stop == start || stop >= end || *stop != ';') return false;
        const detail::DeclaredEntity* entity =
            doctype->FindGeneral(start, static_cast<size_t>(stop - start));
        return entity && entity->order >= known;
    }

    bool Fail(const std::string& what) {
        detail = what;
        return false;
    }

    // The document's own text gets its line ends read; an entity's text has had them, and a
    // CR in it came from a character reference: written as one again, it stays a CR when the
    // text is decoded or parsed, as the document's own "&#13;" does.
    static void AppendRun(const char* p, const char* stop, int depth, std::string* out) {
        if (depth == 0) {
            detail::AppendLineEnds(out, p, stop);
            return;
        }
        for (;;) {
            const char* cr =
                static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
            if (!cr) break;
            out->append(p, cr).append("&#13;");
            p = cr + 1;
        }
        out->append(p, stop);
    }

    // A tag of an entity's text, [p, tagEnd): its attribute values take references as values
    // do, and a '<' in them begins no markup; the rest is copied as it stands (a CR there is
    // white space between names, not a character of content).
    bool ExpandTag(const char* p, const char* tagEnd, int depth, std::string* out) {
        while (p < tagEnd) {
            const char* quote = p;
            while (quote < tagEnd && *quote != '"' && *quote != '\'')
                ++quote;
            out->append(p, quote);
            if (quote >= tagEnd) break;
            const char* close = static_cast<const char*>(
                std::memchr(quote + 1, *quote, static_cast<size_t>(tagEnd - quote - 1)));
            if (!close) close = tagEnd;
            out->push_back(*quote);
            std::string value;
            if (!Expand(quote + 1, close, false, depth, &value)) return false;
            // A quote that an entity's text puts in the value is a character of it, not its end.
            for (const char c : value) {
                if (c == *quote) {
                    out->append(c == '"' ? "&#34;" : "&#39;");
                } else {
                    out->push_back(c);
                }
            }
            if (close < tagEnd) out->push_back(*close);
            p = close + 1;
        }
        return true;
    }

    // The end of the tag at p (a '<'), after its '>' or at end, quoted values skipped whole;
    // null when p begins a comment, CDATA section, processing instruction or declaration.
    static const char* TagEnd(const char* p, const char* end) {
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) return nullptr;
        for (const char* q = p + 1; q < end; ++q) {
            if (*q == '>') return q + 1;
            if (*q == '"' || *q == '\'') {
                const char* close = static_cast<const char*>(
                    std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
                if (!close) return end;
                q = close;
            }
        }
        return end;
    }

    // Copies the markup at p, whole when it is a comment, CDATA section or processing
    // instruction; else only its '<'.
    static const char* CopyMarkup(const char* p, const char* end, int depth, std::string* out) {
        const char* close = nullptr;
        size_t closeLength = 0;
        auto starts = [&](const char* s) {
            const size_t n = std::strlen(s);
            return static_cast<size_t>(end - p) >= n && std::memcmp(p, s, n) == 0;
        };
        if (starts("<!--")) {
            close = Find(p + 4, end, "-->");
            closeLength = 3;
        } else if (starts("<![CDATA[")) {
            close = Find(p + 9, end, "]]>");
            closeLength = 3;
        } else if (starts("<?")) {
            close = Find(p + 2, end, "?>");
            closeLength = 2;
        } else if (starts("<!")) {
            // Any other declaration runs to its first '>', as the parser reads it: a reference
            // after that '>' is one, and is expanded here or refused as the parser would.
            close =
                static_cast<const char*>(std::memchr(p + 2, '>', static_cast<size_t>(end - p - 2)));
            closeLength = 1;
        } else {
            out->push_back('<');
            return p + 1;
        }
        const char* stop = close ? close + closeLength : end;
        if (depth > 0 && starts("<![CDATA[")) {
            // A CR in an entity's CDATA section came from a character reference: it stands
            // between two sections as a reference, so that it stays a CR.
            for (const char* q = p; q < stop; ++q) {
                if (*q == '\r') {
                    out->append("]]>&#13;<![CDATA[");
                } else {
                    out->push_back(*q);
                }
            }
            return stop;
        }
        out->append(p, stop);
        return stop;
    }

    static const char* Find(const char* p, const char* end, const char* marker) {
        const size_t n = std::strlen(marker);
        for (; static_cast<size_t>(end - p) >= n; ++p) {
            if (std::memcmp(p, marker, n) == 0) return p;
        }
        return nullptr;
    }

    detail::Doctype* doctype;
    size_t known;
    // With their heights, as DeclaredEntity::expansionHeight.
    std::unordered_map<const detail::DeclaredEntity*, std::pair<std::string, int>> ownExpansions[2];
    int deepest = 0;  // the deepest level of references reached in the expansion being made
    std::string detail;
};

// The text decoded as a parsed span with these flags would be: in place, in *text's own bytes,
// which get the zeroed slack that the span's wide scans read past the NUL. *marks receives the
// span's KEPT_MARKS, which its holder takes over.
const char* DecodeAsSpan(std::string* text, unsigned flags, unsigned* marks) {
    text->append(detail::kScanSlack + 1, '\0');
    StrPair span;
    detail::SpanAccess::SetPending(span, &(*text)[0], flags);
    const char* decoded = span.GetStr();
    *marks = span.KeptMarks();
    return decoded;
}

}  // namespace

bool XMLDocument::ReadDoctype(char* start, char* end, int line) {
    if (doctype) return true;  // only the first DOCTYPE declares anything
    doctype = new detail::Doctype;
    const size_t scaled = sourceLength > static_cast<size_t>(-1) / detail::kExpansionFactor
                              ? static_cast<size_t>(-1)
                              : sourceLength * detail::kExpansionFactor;
    doctype->expansionLimit =
        scaled > detail::kMinExpansionLimit ? scaled : detail::kMinExpansionLimit;
    detail::DoctypeFailure failure;
    if (detail::ReadDoctype(start, end + 1, strict, doctype, &failure)) {
        // Text decoded later can no longer ask which names are declared: its spans carry that
        // the document declares some.
        if (!doctype->general.empty() && (attributeFlags & StrPair::DECODE_ENTITIES)) {
            attributeFlags |= StrPair::DECLARED_ENTITIES;
            textFlags |= StrPair::DECLARED_ENTITIES;
        }
        return true;
    }
    int at = line;
    for (const char* q = start; q < failure.at; ++q)
        at += *q == '\n';
    SetErrorAt(failure.at, failure.code, at, "%s", failure.detail.c_str());
    return false;
}

void XMLDocument::ReleaseDoctype() {
    delete doctype;
    doctype = nullptr;
}

// Text that refers to a declared entity becomes the nodes its expansion stands for: one text
// node when the expansion holds no markup, else the nodes that parsing it as content gives.
char* XMLDocument::ExpandText(XMLParentNode* parent, char* start, char* end, int line) {
    // An error is reported where the text's own errors are: the parse has counted the text's
    // line feeds up to end, so the line of its start is known without being passed in.
    const auto errorAt = [&]() {
        int startLine = currentLine;
        for (const char* q = start; q < end; ++q)
            startLine -= *q == '\n';
        return detail::TextErrorPosition(start, line, startLine);
    };
    if (doctype->general.empty() || !HasExpandableReference(doctype, start, end)) return nullptr;
    std::string expanded;
    Expander expander(doctype);
    if (!expander.Expand(start, end, true, 0, &expanded)) {
        SetErrorAt(errorAt(), XML_ERROR_ENTITY, line, "%s", expander.Detail().c_str());
        return nullptr;
    }
    if (expanded.find('<') == std::string::npos) {
        // Text that is only white space is no node, as between markup; white space that a
        // character reference gives is a character of the text, as it is outside entities.
        const bool blank = std::all_of(expanded.begin(), expanded.end(), [](char c) {
            return detail::IsBlankByte(static_cast<unsigned char>(c));
        });
        // Line ends are read already: a CR that a character reference gave stays a CR.
        unsigned marks = 0;
        const char* decoded =
            DecodeAsSpan(&expanded, textFlags & ~StrPair::NORMALIZE_NEWLINES, &marks);
        if (!blank || (*decoded && keepBlankText)) {
            XMLText* text = NewText(decoded);
            text->value.AddKeptMarks(marks);
            text->lineNumber = line;
            parent->InsertEndChild(text);
        }
        return end;
    }
    // The expansion is parsed as the content of a wrapper element, whose children it then gives.
    std::string wrapped;
    wrapped.reserve(expanded.size() + 8);
    // Where xml:space="preserve" holds, it holds inside the expansion too.
    wrapped.append(keepBlankText ? "<e xml:space='preserve'>" : "<e>")
        .append(expanded)
        .append("</e>");
    XMLDocument content(decodeEntities, whitespace);
    // The wrapper's content stands at the reference's depth: the levels from the parent up to
    // the document, counted, as the text of an element read with its start tag is one level
    // deeper than the parse loop's depth says.
    int depth = 0;
    for (const XMLNode* node = parent; node; node = node->ParentNode())
        ++depth;
    content.SetNestingLimit(nestingLimit - depth + 2);
    const XMLElement* wrapper = nullptr;
    if (content.Parse(wrapped.data(), wrapped.size()) == XML_SUCCESS) {
        wrapper = content.FirstChildElement();
        if (content.FirstChildNode() != wrapper || content.LastChildNode() != wrapper)
            wrapper = nullptr;
    }
    if (!wrapper && content.ErrorCode() == XML_ELEMENT_DEPTH_EXCEEDED) {
        // Elements nest as deep through an entity as they would written out.
        SetErrorAt(errorAt(), XML_ELEMENT_DEPTH_EXCEEDED, line,
                   "Element nesting is too deep (in the text of an entity).");
        return nullptr;
    }
    if (!wrapper) {
        SetErrorAt(errorAt(), XML_ERROR_ENTITY, line,
                   "the text of an entity is not well-formed content%s%s",
                   content.HasError() ? ": " : "", content.HasError() ? content.ErrorName() : "");
        return nullptr;
    }
    const char* const defaultsErrorAt = attributeDefaults ? errorAt() : nullptr;
    for (const XMLNode* child = wrapper->FirstChildNode(); child;
         child = child->NextSiblingNode()) {
        XMLNode* copy = child->DeepClone(this);
        parent->InsertEndChild(copy);
        // Every node that an entity gives stands where the reference does, and its elements
        // take the defaults their names are declared with, as the document's own do.
        for (XMLNode* node = copy; node;) {
            node->lineNumber = line;
            if (XMLElement* element = node->ToElement()) {
                if (attributeDefaults && !ApplyAttributeDefaults(element, defaultsErrorAt)) {
                    return nullptr;
                }
            }
            if (node->FirstChildNode()) {
                node = node->FirstChildNode();
                continue;
            }
            while (node != copy && !node->NextSiblingNode())
                node = node->ParentNode();
            node = node == copy ? nullptr : node->NextSiblingNode();
        }
    }
    return end;
}

// An attribute value that refers to a declared entity takes the expansion, decoded.
bool XMLDocument::ExpandAttribute(XMLAttribute* attribute) {
    if (doctype->general.empty()) return true;
    const char* start = attribute->value.Raw();
    const char* end = start + std::strlen(start);
    if (!HasExpandableReference(doctype, start, end)) return true;
    std::string expanded;
    Expander expander(doctype);
    if (!expander.Expand(start, end, false, 0, &expanded)) {
        // The fault is placed at the value, which may begin lines after the attribute's name:
        // its line counts the LFs between them, the one the parse overwrote after the name too.
        const char* name = attribute->Name();
        int line = attribute->lineNumber;
        for (const char* p = name; p < start; ++p)
            line += *p == '\n';
        const char* erased = ErasedLineFeedBefore(start);
        if (erased && erased >= name) ++line;
        SetErrorAt(start, XML_ERROR_ENTITY, line, "%s", expander.Detail().c_str());
        return false;
    }
    unsigned marks = 0;
    const char* decoded =
        DecodeAsSpan(&expanded, attributeFlags & ~StrPair::NORMALIZE_NEWLINES, &marks);
    attribute->value.SetStr(decoded, static_cast<int>(marks));
    ownsMemory = true;
    return true;
}

// The defaults that ATTLIST declarations give this element's name, for attributes it lacks.
// What they add counts against the expansion limit, as many elements times many defaults is
// another way to make a small document large.
bool XMLDocument::ApplyAttributeDefaults(XMLElement* element, const char* at) {
    // An element of the document's own text is reported at its tag.
    if (!at) at = element->Name() - 1;
    if (!doctype->defaultsIndexed) {
        for (size_t i = 0; i < doctype->defaults.size(); ++i)
            doctype->defaultsByElement[doctype->defaults[i].element].push_back(i);
        doctype->defaultsIndexed = true;
    }
    if (doctype->defaultsByElement.empty()) return true;
    const auto found = doctype->defaultsByElement.find(element->Name());
    if (found == doctype->defaultsByElement.end()) return true;
    // The element's own attributes, looked up by name, and its last, after which defaults go.
    std::unordered_set<std::string> present;
    XMLAttribute* last = nullptr;
    for (XMLAttribute* a = element->attributeList; a; a = a->nextAttribute) {
        present.insert(a->Name());
        last = a;
    }
    for (size_t index : found->second) {
        detail::AttributeDefault& declared = doctype->defaults[index];
        if (present.count(declared.name)) continue;
        if (!declared.hasGiven) {
            declared.given = declared.value;
            // Undecoded, the default is its own markup, as parsed values are.
            declared.givenMarks = StrPair::AS_WRITTEN;
            if (decodeEntities) {
                std::string expanded;
                Expander expander(doctype, declared.entitiesBefore);
                if (!expander.Expand(declared.value.data(),
                                     declared.value.data() + declared.value.size(), false, 0,
                                     &expanded)) {
                    SetErrorAt(at, XML_ERROR_ENTITY, element->lineNumber, "%s",
                               expander.Detail().c_str());
                    return false;
                }
                declared.given = DecodeAsSpan(
                    &expanded, attributeFlags & ~StrPair::NORMALIZE_NEWLINES, &declared.givenMarks);
            }
            declared.hasGiven = true;
        }
        const std::string& given = declared.given;
        doctype->expanded += declared.name.size() + given.size();
        if (doctype->expanded > doctype->expansionLimit) {
            SetErrorAt(at, XML_ERROR_ENTITY, element->lineNumber,
                       "attribute defaults pass the size limit of %zu bytes",
                       doctype->expansionLimit);
            return false;
        }
        // Linked first, so that the element owns it even if a copy below fails.
        XMLAttribute* added = element->CreateAttribute();
        if (last) {
            last->nextAttribute = added;
        } else {
            element->attributeList = added;
        }
        last = added;
        added->SetName(declared.name.c_str());
        added->SetAttribute(given.c_str());
        added->value.AddKeptMarks(declared.givenMarks);
    }
    return true;
}

}  // namespace quillon
