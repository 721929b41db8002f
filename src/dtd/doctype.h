// The declarations of a document's internal subset, as the parser and the checker use them.
#ifndef QUILLON_DTD_DOCTYPE_H
#define QUILLON_DTD_DOCTYPE_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillon.h"

namespace quillon {
namespace detail {

// Entity references nest at most this deep: deeper chains are an attack, not a document.
constexpr int kMaxEntityDepth = 40;
// Expansion may produce at most the larger of this and kExpansionFactor times the input's size,
// which stops exponential ("billion laughs") and quadratic blow-ups early.
constexpr size_t kMinExpansionLimit = size_t{8} << 20;
constexpr size_t kExpansionFactor = 100;

struct DeclaredEntity {
    std::string value;                // the replacement text of an internal entity
    bool external = false;            // declared with SYSTEM or PUBLIC: its text is never read
    bool unparsed = false;            // declared with NDATA
    bool inParameterEntity = false;   // declared in a parameter entity's text
    size_t order = 0;                 // how many general entities were declared before it
    bool namesDeclared = false;       // every entity its text names (deeply) was declared
    bool visiting = false;            // being walked by that check now
    bool expanding = false;           // being expanded now: a reference back to it is recursion
    bool checked = false;             // its replacement text has been checked as content
    bool checkedInAttribute = false;  // ... and as part of an attribute value
    // How deep references nest from this entity down, itself included, as found by those
    // checks (content [0], attribute values [1]): a text checked once still nests that deep
    // wherever it is used again.
    int checkedHeight[2] = {0, 0};
    // The entity's text with the references in it expanded, for content [0] and for attribute
    // values [1]; made on first use, so that each entity is expanded once.
    std::string expansion[2];
    bool hasExpansion[2] = {false, false};
    int expansionHeight[2] = {0, 0};  // how deep references nest in the making of expansion
};

struct AttributeDefault {
    std::string element;
    std::string name;
    std::string value;               // as written in the declaration, references not yet replaced
    const char* at = nullptr;        // where in the document the default (or its entity) is written
    bool inParameterEntity = false;  // declared in a parameter entity's text
    size_t entitiesBefore = 0;       // the general entities declared before it
    std::string given;               // the value an element gets, made on first use
    unsigned givenMarks = 0;         // how given prints back (StrPair::KEPT_MARKS)
    bool hasGiven = false;
};

struct Doctype {
    std::unordered_map<std::string, DeclaredEntity> general;
    std::unordered_map<std::string, DeclaredEntity> parameter;
    std::vector<AttributeDefault> defaults;
    std::unordered_set<std::string> declaredAttributes;  // element NUL attribute, once each
    // The defaults of each element name, as indexes into defaults; made on first use.
    std::unordered_map<std::string, std::vector<size_t>> defaultsByElement;
    bool defaultsIndexed = false;
    // In a standalone document, the entities declared after a parameter entity that is not
    // read: they are declared for the strict check, which checks their text where they are
    // used, but never expanded, as a parse that does not read the XML declaration cannot tell
    // them from those an unread entity could override; both parses keep their references.
    std::unordered_map<std::string, DeclaredEntity> skippedGeneral;
    std::unordered_set<std::string> skippedParameter;
    size_t generalDeclared = 0;        // general entities entered in general or skippedGeneral
    bool externalSubset = false;       // the DOCTYPE names an external subset (never read)
    bool parameterReferences = false;  // the subset references a parameter entity
    bool standalone = false;           // the XML declaration says standalone="yes"
    size_t expansionLimit = kMinExpansionLimit;
    size_t expanded = 0;  // bytes produced by expansion so far in this parse

    // A reference to an undeclared entity is an error only where nothing unread could have
    // declared it.
    bool EntitiesDecidable() const {
        return standalone || (!externalSubset && !parameterReferences);
    }
    DeclaredEntity* FindGeneral(const char* name, size_t length) {
        if (general.empty()) return nullptr;
        auto it = general.find(std::string(name, length));
        return it == general.end() ? nullptr : &it->second;
    }
    // A general entity as the strict check sees it: declared, or skipped in a standalone
    // document.
    DeclaredEntity* FindChecked(const char* name, size_t length) {
        DeclaredEntity* entity = FindGeneral(name, length);
        if (entity || skippedGeneral.empty()) return entity;
        auto it = skippedGeneral.find(std::string(name, length));
        return it == skippedGeneral.end() ? nullptr : &it->second;
    }
};

struct DoctypeFailure {
    XMLError code = XML_SUCCESS;
    const char* at = nullptr;  // the offending byte, in the document's text
    std::string detail;
};

// Appends [p, stop) to *out with its line ends as the parser reads them: CR LF and a lone CR
// each become one LF.
inline void AppendLineEnds(std::string* out, const char* p, const char* stop) {
    while (p < stop) {
        const char* cr = p;
        while (cr < stop && *cr != '\r')
            ++cr;
        out->append(p, cr);
        if (cr >= stop) break;
        out->push_back('\n');
        p = (cr + 1 < stop && cr[1] == '\n') ? cr + 2 : cr + 1;
    }
}

// doctypedecl ::= '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
// Reads the markup from p, just after "<!", up to end at most. Returns the position after the
// closing '>'. Strictly, the first syntax error stops the read: null is returned and *failure
// says what and where. Leniently, the declarations read before a fault are kept and the
// position of the fault is returned.
const char* ReadDoctype(const char* p, const char* end, bool strict, Doctype* doctype,
                        DoctypeFailure* failure);

// True when name (of length bytes) is one of the five predefined entities.
bool IsPredefinedEntity(const char* name, size_t length);

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_DTD_DOCTYPE_H
