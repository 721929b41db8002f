// Fuzz target: whatever the strict parser accepts, the lenient one accepts too, with the same
// tree (kinds, values, attributes, shape and line numbers).
//
// Input: byte 0 picks the settings (bit 0: entities off, bit 1: white space collapsed, bit 2:
// attribute defaults applied), the rest is the document text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool entities = !(data[0] & 1);
    const Whitespace whitespace = (data[0] & 2) ? WHITESPACE_COLLAPSE : WHITESPACE_KEEP;
    const bool defaults = data[0] & 4;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    XMLDocument strict(entities, whitespace);
    strict.SetStrict(true);
    strict.SetAttributeDefaults(defaults);
    if (strict.Parse(text, length) != XML_SUCCESS) {
        fuzz::Check(!strict.HasChildren(), "a failed strict parse left nodes");
        return 0;
    }
    XMLDocument lenient(entities, whitespace);
    lenient.SetAttributeDefaults(defaults);
    fuzz::Check(lenient.Parse(text, length) == XML_SUCCESS,
                "the lenient parser refuses what the strict one accepts", lenient.ErrorStr());
    const std::string difference = fuzz::TreeDifference(&strict, &lenient);
    fuzz::Check(difference.empty(), "the trees differ", difference);
    const XMLNode* b = &lenient;
    for (const XMLNode* a = &strict; a; a = fuzz::NextInWalk(a, &strict)) {
        fuzz::Check(a->LineNumber() == b->LineNumber(), "the line numbers differ");
        b = fuzz::NextInWalk(b, &lenient);
    }
    return 0;
}
