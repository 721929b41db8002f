// The five predefined entities, used for decoding references and for escaping on output.
#ifndef QUILLON_CORE_ENTITIES_H
#define QUILLON_CORE_ENTITIES_H

namespace quillon {
namespace detail {

struct EntityEntry {
    const char* name;
    int length;
    char value;
};

inline constexpr int kEntityCount = 5;
inline constexpr EntityEntry kEntities[kEntityCount] = {
    {"quot", 4, '"'}, {"amp", 3, '&'}, {"apos", 4, '\''}, {"lt", 2, '<'}, {"gt", 2, '>'}};

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_CORE_ENTITIES_H
