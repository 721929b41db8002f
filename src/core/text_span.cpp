// Lazily decoded text spans: entities, character references, newlines, white space folding.
#include <cstring>

#include "char_rules.h"
#include "entities.h"
#include "quillon.h"
#include "scan.h"

namespace quillon {

void StrPair::TransferTo(StrPair* other) {
    if (other == this) return;
    other->Reset();
    other->text = text;
    other->flags |= flags & SPAN_FLAGS;
    text = nullptr;
    flags &= ~static_cast<unsigned>(SPAN_FLAGS);
}

void StrPair::SetStr(const char* str, int extraFlags) {
    // Copy before releasing, so that str may point into this span's own text.
    const size_t length = std::strlen(str);
    char* copy = new char[length + 1];
    std::memcpy(copy, str, length + 1);
    Reset();
    text = copy;
    flags |= (static_cast<unsigned>(extraFlags) & SPAN_FLAGS) | OWNS_BUFFER;
}

namespace {

// Decodes the reference at r (an '&') into w; returns the new read position, w advanced.
char* DecodeReference(char* r, char** w) {
    if (r[1] == '#') {
        char buffer[4] = {0, 0, 0, 0};
        int length = 0;
        const char* after = XMLUtil::GetCharacterRef(r, buffer, &length);
        if (!after || after == r + 1) {
            *(*w)++ = '&';
            return r + 1;
        }
        for (int i = 0; i < length; ++i)
            *(*w)++ = buffer[i];
        return const_cast<char*>(after);
    }
    for (const detail::EntityEntry& entity : detail::kEntities) {
        if (std::strncmp(r + 1, entity.name, static_cast<size_t>(entity.length)) == 0 &&
            r[entity.length + 1] == ';') {
            *(*w)++ = entity.value;
            return r + entity.length + 2;
        }
    }
    *(*w)++ = '&';
    return r + 1;
}

}  // namespace

// The span's bytes, up to the NUL that the parser stored after them, are copied onto themselves,
// runs of ordinary bytes moved whole. A run holds no CR and (when entities are decoded) no '&';
// an LF inside a run is ordinary, except that an LF directly followed by CR swallows that CR.
char* StrPair::Decode() {
    flags &= ~static_cast<unsigned>(DECODE_PENDING);
    const bool newlines = flags & NORMALIZE_NEWLINES;
    const bool entities = flags & DECODE_ENTITIES;
    if (newlines || entities) {
        const char stopA = entities ? '&' : '\r';
        const char stopB = newlines ? '\r' : '&';
        char* r = text;
        char* w = text;
        for (;;) {
            char* stop = detail::ScanToEither(r, stopA, stopB);
            const size_t run = static_cast<size_t>(stop - r);
            if (run) {
                if (w != r) std::memmove(w, r, run);
                w += run;
            }
            r = stop;
            const char ch = *r;
            if (ch == 0) break;
            if (ch == '\r') {
                if (run && w[-1] == '\n') {
                    ++r;  // LF CR: the LF already written stands for both
                } else {
                    *w++ = '\n';
                    r += (r[1] == '\n') ? 2 : 1;
                }
            } else {
                r = DecodeReference(r, &w);
            }
        }
        *w = 0;
    }
    if (flags & COLLAPSE_SPACES) CollapseWhitespace();
    flags &= ~static_cast<unsigned>(DECODE_ENTITIES | NORMALIZE_NEWLINES | COLLAPSE_SPACES);
    return text;
}

void StrPair::CollapseWhitespace() {
    while (detail::IsBlankByte(static_cast<unsigned char>(*text)))
        ++text;
    const char* r = text;
    char* w = text;
    while (*r) {
        if (detail::IsBlankByte(static_cast<unsigned char>(*r))) {
            while (detail::IsBlankByte(static_cast<unsigned char>(*r)))
                ++r;
            if (*r == 0) break;
            *w++ = ' ';
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

}  // namespace quillon
