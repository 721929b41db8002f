// Reader of the DOCTYPE declaration and its internal subset: entities, attribute defaults, and
// the syntax of every other declaration.
#include <cstring>

#include "core/entities.h"
#include "doctype.h"
#include "quillon.h"
#include "wellformed/xml_chars.h"

namespace quillon {
namespace detail {

// Bounds the nesting of parenthesised groups in an element declaration, and the recursion that
// reads them.
constexpr int kMaxGroupDepth = 64;

bool IsPredefinedEntity(const char* name, size_t length) {
    if (length < 2 || length > 4) return false;
    for (const EntityEntry& entity : kEntities) {
        if (static_cast<size_t>(entity.length) == length && entity.name[0] == name[0] &&
            std::memcmp(entity.name, name, length) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

bool IsPubidChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c == ' ' || c == '\r' || c == '\n' || std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr;
}

class SubsetReader {
  public:
    SubsetReader(const char* start, const char* limit, bool strictMode, Doctype* table,
                 DoctypeFailure* fault, const char* reportAt, int entityDepth)
        : p(start),
          end(limit),
          strict(strictMode),
          doctype(table),
          failure(fault),
          anchor(reportAt),
          depth(entityDepth) {}

    // doctypedecl, from "DOCTYPE" on
    bool ReadDeclaration() {
        p += 7;  // "DOCTYPE"
        if (!Space()) return Fail("white space after DOCTYPE");
        if (!Name()) return Fail("the document type's name");
        const bool spaced = SkipSpace();
        if (spaced && (Peek('S') || Peek('P'))) {
            if (!ExternalId(false)) return false;
            doctype->externalSubset = true;
            SkipSpace();
        }
        if (Peek('[')) {
            ++p;
            if (!ReadSubset(true)) return false;
            ++p;  // ']'
            SkipSpace();
        }
        if (!Peek('>')) return Fail("'>' to end the DOCTYPE");
        ++p;
        return true;
    }

    // intSubset ::= (markupdecl | DeclSep)*; inDocument: ends at ']' rather than at the end
    bool ReadSubset(bool inDocument) {
        for (;;) {
            SkipSpace();
            if (p >= end) {
                if (inDocument) return Fail("']' to end the internal subset");
                return true;
            }
            if (*p == ']' && inDocument) return true;
            if (*p == '%') {
                if (!ParameterReference()) return false;
                continue;
            }
            if (*p != '<') return Fail("a declaration, comment or processing instruction");
            if (Starts("<!--")) {
                if (!Comment()) return false;
            } else if (Starts("<?")) {
                if (!ProcessingInstruction()) return false;
            } else if (Starts("<!ENTITY")) {
                if (!EntityDeclaration()) return false;
            } else if (Starts("<!ATTLIST")) {
                if (!AttlistDeclaration()) return false;
            } else if (Starts("<!ELEMENT")) {
                if (!ElementDeclaration()) return false;
            } else if (Starts("<!NOTATION")) {
                if (!NotationDeclaration()) return false;
            } else {
                // Strictly, at the byte where the markup stops reading as any of them.
                if (strict) {
                    p = PastCommonPrefix(
                        p, end, {"<!--", "<!ENTITY", "<!ATTLIST", "<!ELEMENT", "<!NOTATION"});
                }
                return Fail("a declaration, comment or processing instruction");
            }
        }
    }

    const char* Position() const { return p; }

  private:
    bool Fail(const char* expected) {
        // A parameter-entity reference where a declaration wants a part of its own: it may
        // only stand between declarations, so that is what is named, not the part it hides.
        if (strict && p < end && *p == '%') {
            const char* nameEnd = ScanXmlName(p + 1, end);
            if (nameEnd != p + 1 && nameEnd < end && *nameEnd == ';') {
                expected = "no parameter-entity reference inside a declaration";
            }
        }
        if (failure->code == XML_SUCCESS) {
            failure->code = XML_ERROR_DOCTYPE;
            failure->at = anchor ? anchor : p;
            failure->detail = std::string("the DOCTYPE declaration needs ") + expected;
        }
        return false;
    }
    bool FailEntity(const std::string& detail) {
        if (failure->code == XML_SUCCESS) {
            failure->code = XML_ERROR_ENTITY;
            failure->at = anchor ? anchor : p;
            failure->detail = detail;
        }
        return false;
    }

    bool Peek(char c) const { return p < end && *p == c; }
    bool Starts(const char* s) const {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(end - p) >= n && std::memcmp(p, s, n) == 0;
    }
    // A keyword that is not the start of a longer name.
    bool Keyword(const char* word) {
        const size_t n = std::strlen(word);
        if (!Starts(word)) return false;
        const char* after = p + n;
        if (after < end && ScanXmlNmtoken(after, end) != after) return false;
        p = after;
        return true;
    }
    bool SkipSpace() {
        const char* start = p;
        while (p < end && IsXmlSpace(static_cast<unsigned char>(*p)))
            ++p;
        return p != start;
    }
    bool Space() { return SkipSpace(); }
    bool Name(const char** start = nullptr, size_t* length = nullptr) {
        const char* after = ScanXmlName(p, end);
        if (after == p) return false;
        if (start) *start = p;
        if (length) *length = static_cast<size_t>(after - p);
        p = after;
        return true;
    }
    bool Nmtoken() {
        const char* after = ScanXmlNmtoken(p, end);
        if (after == p) return false;
        p = after;
        return true;
    }
    // Reads a quoted literal; *value gets its content.
    bool Literal(const char** start, const char** stop) {
        if (p >= end || (*p != '"' && *p != '\'')) return false;
        const char quote = *p++;
        const char* close = static_cast<const char*>(std::memchr(p, quote, end - p));
        if (!close) return false;
        *start = p;
        *stop = close;
        p = close + 1;
        return true;
    }

    // ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
    // PublicID ::= 'PUBLIC' S PubidLiteral (a notation may omit the system literal)
    // A system literal with a fragment identifier ('#') is an error but not a fatal one, so
    // it is taken: the document is still well formed.
    bool ExternalId(bool publicIdAllowed) {
        const char* a;
        const char* b;
        if (Keyword("SYSTEM")) {
            if (!Space()) return Fail("white space after SYSTEM");
            if (!Literal(&a, &b)) return Fail("a quoted system literal");
            return true;
        }
        if (!Keyword("PUBLIC")) {
            if (strict) p = PastCommonPrefix(p, end, {"SYSTEM", "PUBLIC"});
            return Fail("SYSTEM or PUBLIC");
        }
        if (!Space()) return Fail("white space after PUBLIC");
        if (!Literal(&a, &b)) return Fail("a quoted public identifier");
        for (const char* q = a; q < b; ++q) {
            if (!IsPubidChar(static_cast<unsigned char>(*q))) {
                p = q;
                return Fail("only public-identifier characters in a public identifier");
            }
        }
        const char* beforeSpace = p;
        const bool spaced = SkipSpace();
        if (Peek('"') || Peek('\'')) {
            if (!spaced) return Fail("white space before the system literal");
            if (!Literal(&a, &b)) return Fail("a quoted system literal");
            return true;
        }
        if (!publicIdAllowed) return Fail("a system literal after the public identifier");
        p = beforeSpace;
        return true;
    }
    // Comment ::= '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
    bool Comment() {
        const char* q = p + 4;
        for (;;) {
            const char* dash = static_cast<const char*>(std::memchr(q, '-', end - q));
            if (!dash || end - dash < 2) {
                // The comment runs to the end of the input, where its end is missing.
                if (strict) p = end;
                return Fail("'-->' to end a comment");
            }
            if (dash[1] == '-') {
                if (end - dash >= 3 && dash[2] == '>') {
                    p = dash + 3;
                    return true;
                }
                p = dash;
                if (strict) return Fail("no '--' inside a comment");
                q = dash + 2;
                continue;
            }
            q = dash + 1;
        }
    }

    // PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
    bool ProcessingInstruction() {
        p += 2;
        const char* target;
        size_t length;
        if (!Name(&target, &length)) return Fail("a processing instruction's target");
        if (length == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l') {
            p = target;
            return Fail("a processing-instruction target other than 'xml'");
        }
        if (!Starts("?>") && !Space()) return Fail("white space after the target");
        for (; p + 1 < end; ++p) {
            if (p[0] == '?' && p[1] == '>') {
                p += 2;
                return true;
            }
        }
        return Fail("'?>' to end a processing instruction");
    }

    // PEReference ::= '%' Name ';', between declarations: the entity's text is read as
    // declarations in its place.
    bool ParameterReference() {
        const char* at = p;
        ++p;
        const char* name;
        size_t length;
        if (!Name(&name, &length) || !Peek(';')) return Fail("a parameter-entity reference");
        ++p;
        doctype->parameterReferences = true;
        auto it = doctype->parameter.find(std::string(name, length));
        if (it == doctype->parameter.end() || it->second.external) {
            if (strict && doctype->standalone && it == doctype->parameter.end() &&
                !doctype->skippedParameter.count(std::string(name, length))) {
                p = at;
                return FailEntity("parameter entity '" + std::string(name, length) +
                                  "' is not declared");
            }
            // Nothing outside the document is read, and what an unread entity declares may
            // change what follows: later entity and attribute declarations are not used.
            skipLater = true;
            return true;
        }
        DeclaredEntity& entity = it->second;
        if (entity.expanding)
            return FailEntity("parameter entity '" + it->first + "' refers to itself");
        if (depth + 1 > kMaxEntityDepth)
            return FailEntity("entity references nest more than 40 deep");
        // Every read counts, so that many references to one large entity are bounded too.
        doctype->expanded += entity.value.size();
        if (doctype->expanded > doctype->expansionLimit) {
            return FailEntity("expanded entities pass the size limit of " +
                              std::to_string(doctype->expansionLimit) + " bytes");
        }
        entity.expanding = true;
        const std::string text = entity.value;
        SubsetReader inner(text.data(), text.data() + text.size(), strict, doctype, failure,
                           anchor ? anchor : at, depth + 1);
        // Declarations in the entity's text come after an unread entity as much as those
        // after the reference do.
        inner.skipLater = skipLater;
        const bool ok = inner.ReadSubset(false);
        if (inner.skipLater) skipLater = true;
        entity.expanding = false;
        return ok;
    }

    // EntityDecl ::= '<!ENTITY' S Name S EntityDef S? '>' | '<!ENTITY' S '%' S Name S PEDef S? '>'
    // EntityDef ::= EntityValue | (ExternalID NDataDecl?); PEDef ::= EntityValue | ExternalID
    bool EntityDeclaration() {
        p += 8;
        if (!Space()) return Fail("white space after ENTITY");
        bool isParameter = false;
        if (Peek('%')) {
            ++p;
            if (!Space()) return Fail("white space after '%'");
            isParameter = true;
        }
        const char* name;
        size_t length;
        if (!Name(&name, &length)) return Fail("the entity's name");
        if (!Space()) return Fail("white space after the entity's name");
        DeclaredEntity entity;
        entity.inParameterEntity = depth > 0;
        if (Peek('"') || Peek('\'')) {
            if (!EntityValue(&entity.value)) return false;
        } else {
            if (!ExternalId(false)) return false;
            entity.external = true;
            const char* beforeSpace = p;
            if (SkipSpace() && Keyword("NDATA")) {
                if (isParameter) return Fail("no NDATA on a parameter entity");
                if (!Space()) return Fail("white space after NDATA");
                if (!Name()) return Fail("the notation's name");
                entity.unparsed = true;
            } else {
                p = beforeSpace;
            }
        }
        SkipSpace();
        if (!Peek('>')) return Fail("'>' to end the entity declaration");
        ++p;
        std::string key(name, length);
        if (!isParameter && IsPredefinedEntity(name, length)) return true;
        entity.inParameterEntity = depth > 0;
        if (!isParameter) entity.order = doctype->generalDeclared;
        if (skipLater) {
            // A standalone document's declarations bind all the same, for the check.
            if (strict && doctype->standalone) {
                if (isParameter) {
                    doctype->skippedParameter.insert(std::move(key));
                } else if (doctype->skippedGeneral.emplace(std::move(key), std::move(entity))
                               .second) {
                    ++doctype->generalDeclared;
                }
            }
            return true;
        }
        auto& table = isParameter ? doctype->parameter : doctype->general;
        const bool outside = !entity.inParameterEntity;
        auto placed = table.emplace(std::move(key), std::move(entity));  // the first one binds
        if (placed.second && !isParameter) ++doctype->generalDeclared;
        // A later declaration outside parameter entities still declares the name there.
        if (!placed.second && outside) placed.first->second.inParameterEntity = false;
        return true;
    }

    // EntityValue ::= '"' ([^%&"] | PEReference | Reference)* '"' (or with '\'')
    // The replacement text: character references replaced, parameter-entity references replaced
    // by their text, general entity references kept as written.
    bool EntityValue(std::string* out) {
        const char* a;
        const char* b;
        const char* open = p;
        if (!Literal(&a, &b)) {
            p = open;
            return Fail("a closing quote for the entity's value");
        }
        const char* after = p;
        p = a;
        const bool ok = ReplaceInValue(a, b, out, depth);
        if (ok) p = after;
        return ok;
    }

    bool ReplaceInValue(const char* a, const char* b, std::string* out, int level) {
        const char* q = a;
        while (q < b) {
            const char c = *q;
            if (c == '&') {
                if (q + 1 < b && q[1] == '#') {
                    const char* semi = static_cast<const char*>(std::memchr(q, ';', b - q));
                    char bytes[4];
                    int n = 0;
                    if (!semi || !CharacterReference(q, semi, bytes, &n)) {
                        if (strict) {
                            p = anchor ? p : q;
                            return Fail("a well-formed character reference");
                        }
                        out->push_back(c);
                        ++q;
                        continue;
                    }
                    out->append(bytes, static_cast<size_t>(n));
                    q = semi + 1;
                    continue;
                }
                const char* nameEnd = ScanXmlName(q + 1, b);
                if (strict && (nameEnd == q + 1 || nameEnd >= b || *nameEnd != ';')) {
                    p = q;
                    return Fail("'&' to start a reference in an entity's value");
                }
                out->push_back(c);
                ++q;
                continue;
            }
            if (c == '%') {
                const char* nameEnd = ScanXmlName(q + 1, b);
                if (nameEnd == q + 1 || nameEnd >= b || *nameEnd != ';') {
                    if (strict) {
                        p = q;
                        return Fail("'%' to start a parameter-entity reference");
                    }
                    out->push_back(c);
                    ++q;
                    continue;
                }
                if (strict && !anchor) {
                    p = q;
                    return Fail("no parameter-entity reference inside a declaration");
                }
                doctype->parameterReferences = true;
                auto it = doctype->parameter.find(std::string(q + 1, nameEnd));
                if (it != doctype->parameter.end() && !it->second.external) {
                    DeclaredEntity& entity = it->second;
                    if (entity.expanding) {
                        return FailEntity("parameter entity '" + it->first + "' refers to itself");
                    }
                    if (level + 1 > kMaxEntityDepth) {
                        return FailEntity("entity references nest more than 40 deep");
                    }
                    if (doctype->expanded + entity.value.size() > doctype->expansionLimit) {
                        return FailEntity("expanded entities pass the size limit of " +
                                          std::to_string(doctype->expansionLimit) + " bytes");
                    }
                    doctype->expanded += entity.value.size();
                    entity.expanding = true;
                    const std::string text = entity.value;
                    const bool ok =
                        ReplaceInValue(text.data(), text.data() + text.size(), out, level + 1);
                    entity.expanding = false;
                    if (!ok) return false;
                } else {
                    out->append(q, nameEnd + 1);  // not read: kept as written
                }
                q = nameEnd + 1;
                continue;
            }
            // A run of literal characters, up to the next reference. The document's own text
            // gets its line ends read; a parameter entity's text has had them, and a CR in it
            // came from a character reference.
            const char* run = q;
            while (q < b && *q != '&' && *q != '%')
                ++q;
            if (level == 0) {
                AppendLineEnds(out, run, q);
            } else {
                out->append(run, q);
            }
        }
        return true;
    }

    // CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';', naming a Char
    static bool CharacterReference(const char* q, const char* semi, char* bytes, int* n) {
        uint32_t value = 0;
        if (ReadCharRefValue(q, semi, &value) != CharRefDigits::kDigits) return false;
        if (!IsXmlChar(value)) return false;
        XMLUtil::ConvertUTF32ToUTF8(value, bytes, n);
        return true;
    }

    // AttlistDecl ::= '<!ATTLIST' S Name AttDef* S? '>'
    // AttDef ::= S Name S AttType S DefaultDecl
    bool AttlistDeclaration() {
        p += 9;
        if (!Space()) return Fail("white space after ATTLIST");
        const char* element;
        size_t elementLength;
        if (!Name(&element, &elementLength)) return Fail("the element's name");
        for (;;) {
            const bool spaced = SkipSpace();
            if (Peek('>')) {
                ++p;
                return true;
            }
            const char* name;
            size_t length;
            if (!spaced || !Name(&name, &length)) return Fail("an attribute definition or '>'");
            if (!Space()) return Fail("white space after the attribute's name");
            if (!AttributeType()) return false;
            if (!Space()) return Fail("white space after the attribute's type");
            // The first declaration of an attribute binds, with or without a default; the key
            // is element NUL attribute.
            bool first = false;
            if (!skipLater) {
                std::string key(element, elementLength);
                key.push_back('\0');
                key.append(name, length);
                first = doctype->declaredAttributes.insert(std::move(key)).second;
            }
            if (Keyword("#REQUIRED") || Keyword("#IMPLIED")) continue;
            if (Keyword("#FIXED") && !Space()) return Fail("white space after #FIXED");
            const char* a;
            const char* b;
            if (!Literal(&a, &b)) return Fail("a quoted default value");
            if (strict) {
                const char* after = p;
                if (!CheckDefaultValue(a, b)) return false;
                p = after;
            }
            if (first) {
                std::string value;
                if (depth == 0) {
                    AppendLineEnds(&value, a, b);
                } else {
                    // In a parameter entity's text a CR came from a character reference:
                    // written as one again, it stays a CR when the default is read.
                    for (const char* q = a; q < b; ++q) {
                        if (*q == '\r') {
                            value += "&#13;";
                        } else {
                            value.push_back(*q);
                        }
                    }
                }
                AttributeDefault declared;
                declared.element.assign(element, elementLength);
                declared.name.assign(name, length);
                declared.value = std::move(value);
                declared.at = anchor ? anchor : a;
                declared.inParameterEntity = depth > 0;
                declared.entitiesBefore = doctype->generalDeclared;
                doctype->defaults.push_back(std::move(declared));
            }
        }
    }

    // AttValue ::= '"' ([^<&"] | Reference)* '"', with the entities it names declared, internal
    // and parsed.
    bool CheckDefaultValue(const char* a, const char* b) {
        for (const char* q = a; q < b; ++q) {
            if (*q == '<') {
                p = q;
                return Fail("no '<' in an attribute's default value");
            }
            if (*q != '&') continue;
            const char* semi = static_cast<const char*>(std::memchr(q, ';', b - q));
            char bytes[4];
            int n;
            if (q + 1 < b && q[1] == '#') {
                if (!semi || !CharacterReference(q, semi, bytes, &n)) {
                    p = q;
                    return Fail("a well-formed character reference");
                }
                continue;
            }
            const char* nameEnd = ScanXmlName(q + 1, b);
            if (nameEnd == q + 1 || nameEnd != semi) {
                p = q;
                return Fail("'&' to start a reference in an attribute's default value");
            }
            const size_t length = static_cast<size_t>(nameEnd - (q + 1));
            if (IsPredefinedEntity(q + 1, length)) continue;
            DeclaredEntity* entity = doctype->FindChecked(q + 1, length);
            p = q;
            if (!entity) {
                if (doctype->EntitiesDecidable()) {
                    return FailEntity("entity '" + std::string(q + 1, length) +
                                      "' is not declared");
                }
                continue;
            }
            if (doctype->standalone && entity->inParameterEntity && !anchor) {
                return FailEntity("entity '" + std::string(q + 1, length) +
                                  "' is declared only in a parameter entity");
            }
            if (entity->external) {
                return FailEntity("attribute values may not refer to the external entity '" +
                                  std::string(q + 1, length) + "'");
            }
            if (entity->value.find('<') != std::string::npos) {
                return FailEntity("entity '" + std::string(q + 1, length) +
                                  "' is declared in a parameter entity, which a standalone "
                                  "document may not refer to");
            }
            if (doctype->EntitiesDecidable() && !NamesDeclared(entity, 0)) return false;
        }
        return true;
    }

    // Whether every entity that an entity's text names, through any number of others, is
    // declared by now: a default takes the entities as they stand where it is declared.
    // Once true it stays true, as declarations are only added, so each text is read once.
    bool NamesDeclared(DeclaredEntity* entity, int nesting) {
        if (entity->namesDeclared || entity->external || nesting > kMaxEntityDepth) return true;
        if (entity->visiting) return true;  // recursion is reported where the text is used
        entity->visiting = true;
        const char* v = entity->value.data();
        const char* stop = v + entity->value.size();
        bool ok = true;
        for (const char* q = v;
             ok &&
             (q = static_cast<const char*>(std::memchr(q, '&', static_cast<size_t>(stop - q))));
             ++q) {
            if (q + 1 < stop && q[1] == '#') continue;
            const char* nameEnd = ScanXmlName(q + 1, stop);
            if (nameEnd == q + 1 || nameEnd >= stop || *nameEnd != ';') continue;
            const size_t length = static_cast<size_t>(nameEnd - (q + 1));
            if (IsPredefinedEntity(q + 1, length)) continue;
            DeclaredEntity* named = doctype->FindChecked(q + 1, length);
            if (!named) {
                ok = FailEntity("entity '" + std::string(q + 1, length) +
                                "' is not declared before the default that uses it");
            } else {
                ok = NamesDeclared(named, nesting + 1);
            }
        }
        entity->visiting = false;
        if (ok) entity->namesDeclared = true;
        return ok;
    }

    // AttType ::= 'CDATA' | 'ID' | 'IDREF' | 'IDREFS' | 'ENTITY' | 'ENTITIES' | 'NMTOKEN' |
    //   'NMTOKENS' | 'NOTATION' S '(' S? Name (S? '|' S? Name)* S? ')' |
    //   '(' S? Nmtoken (S? '|' S? Nmtoken)* S? ')'
    bool AttributeType() {
        static const char* const kTypes[] = {"CDATA",  "IDREFS",   "IDREF",    "ID",
                                             "ENTITY", "ENTITIES", "NMTOKENS", "NMTOKEN"};
        for (const char* type : kTypes) {
            if (Keyword(type)) return true;
        }
        bool names = false;
        if (Keyword("NOTATION")) {
            if (!Space()) return Fail("white space after NOTATION");
            names = true;
        }
        if (!Peek('(')) return Fail("an attribute type");
        ++p;
        for (;;) {
            SkipSpace();
            if (!(names ? Name() : Nmtoken())) return Fail("a name in the enumeration");
            SkipSpace();
            if (Peek(')')) {
                ++p;
                return true;
            }
            if (!Peek('|')) return Fail("'|' or ')' in the enumeration");
            ++p;
        }
    }

    // elementdecl ::= '<!ELEMENT' S Name S contentspec S? '>'
    // contentspec ::= 'EMPTY' | 'ANY' | Mixed | children
    bool ElementDeclaration() {
        p += 9;
        if (!Space()) return Fail("white space after ELEMENT");
        if (!Name()) return Fail("the element's name");
        if (!Space()) return Fail("white space after the element's name");
        if (!Keyword("EMPTY") && !Keyword("ANY")) {
            if (!Peek('(')) return Fail("EMPTY, ANY or a content model");
            ++p;
            SkipSpace();
            if (Starts("#PCDATA")) {
                if (!Mixed()) return false;
            } else if (!Group(0)) {
                return false;
            }
        }
        SkipSpace();
        if (!Peek('>')) return Fail("'>' to end the element declaration");
        ++p;
        return true;
    }

    // Mixed ::= '(' S? '#PCDATA' (S? '|' S? Name)* S? ')*' | '(' S? '#PCDATA' S? ')'
    bool Mixed() {
        p += 7;
        bool names = false;
        for (;;) {
            SkipSpace();
            if (Peek(')')) {
                ++p;
                if (Peek('*')) {
                    ++p;
                } else if (names) {
                    return Fail("')*' after a mixed content model with names");
                }
                return true;
            }
            if (!Peek('|')) return Fail("'|' or ')' in a mixed content model");
            ++p;
            SkipSpace();
            if (!Name()) return Fail("a name in the mixed content model");
            names = true;
        }
    }

    // children ::= (choice | seq) ('?' | '*' | '+')?
    // choice ::= '(' S? cp ( S? '|' S? cp )+ S? ')'; seq ::= '(' S? cp ( S? ',' S? cp )* S? ')'
    // cp ::= (Name | choice | seq) ('?' | '*' | '+')?; called after the '('.
    bool Group(int level) {
        if (level > kMaxGroupDepth) return Fail("content models nested less deeply");
        char separator = 0;
        for (;;) {
            SkipSpace();
            if (Peek('(')) {
                ++p;
                if (!Group(level + 1)) return false;
            } else if (!Name()) {
                return Fail("a name or '(' in the content model");
            } else {
                Quantifier();
            }
            SkipSpace();
            if (Peek(')')) {
                ++p;
                Quantifier();
                return true;
            }
            if (p >= end || (*p != '|' && *p != ','))
                return Fail("'|', ',' or ')' in the content model");
            if (separator && *p != separator) return Fail("one kind of separator in a group");
            separator = *p++;
        }
    }
    void Quantifier() {
        if (Peek('?') || Peek('*') || Peek('+')) ++p;
    }

    // NotationDecl ::= '<!NOTATION' S Name S (ExternalID | PublicID) S? '>'
    bool NotationDeclaration() {
        p += 10;
        if (!Space()) return Fail("white space after NOTATION");
        if (!Name()) return Fail("the notation's name");
        if (!Space()) return Fail("white space after the notation's name");
        if (!ExternalId(true)) return false;
        SkipSpace();
        if (!Peek('>')) return Fail("'>' to end the notation declaration");
        ++p;
        return true;
    }

    const char* p;
    const char* end;
    bool strict;
    Doctype* doctype;
    DoctypeFailure* failure;
    const char* anchor;  // where errors are reported while reading an entity's text
    int depth;
    bool skipLater = false;
};

}  // namespace

const char* ReadDoctype(const char* p, const char* end, bool strict, Doctype* doctype,
                        DoctypeFailure* failure) {
    SubsetReader reader(p, end, strict, doctype, failure, nullptr, 0);
    if (reader.ReadDeclaration()) return reader.Position();
    // A fault found in the text of a parameter entity is reported at the DOCTYPE.
    if (failure->at < p || failure->at > end) failure->at = p;
    if (strict || failure->code == XML_ERROR_ENTITY) return nullptr;
    failure->code = XML_SUCCESS;  // leniently, what was read before the fault is kept
    return reader.Position();
}

}  // namespace detail
}  // namespace quillon
