// The binding word: what a name is in a type and where it lives.
//
// A binding is 32 bits: the low three bits are its kind, the upper 29 an index (a slot
// index for variables and constants, a method-table index for methods and accessors).
// Compiled code and the property-access support dispatch on the three kind bits, so the
// word is kept as a plain integer. An accessor binding names its getter's index; the
// setter always sits one index above, whether or not the getter exists, so adding the
// missing half of an inherited property keeps the index.
#pragma once

#include <cstdint>

namespace ovrik {

using Binding = uint32_t;

enum class BindingKind : uint8_t {
    None = 0,
    Method = 1,
    Var = 2,
    Const = 3,
    // Never made; a table may hold nothing of this kind.
    Unused = 4,
    Getter = 5,
    Setter = 6,
    GetSet = 7,
};

inline constexpr Binding kBindingNone = 0;
// What a namespace-set lookup answers when two namespaces of the set bind the name
// differently. Tables never store it.
inline constexpr Binding kBindingAmbiguous = 0xFFFFFFFFu;

inline constexpr uint32_t kBindingKindBits = 3;
inline constexpr uint32_t kBindingKindMask = 7;
// The largest index a binding word can carry.
inline constexpr uint32_t kMaxBindingIndex = (1u << (32 - kBindingKindBits)) - 1;

constexpr Binding makeBinding(BindingKind kind, uint32_t index)
{
    return (index << kBindingKindBits) | uint32_t(kind);
}
constexpr BindingKind bindingKind(Binding b) { return BindingKind(b & kBindingKindMask); }
constexpr uint32_t bindingIndex(Binding b) { return b >> kBindingKindBits; }

constexpr bool isMethodBinding(Binding b) { return bindingKind(b) == BindingKind::Method; }
// Variables and constants.
constexpr bool isSlotBinding(Binding b)
{
    return bindingKind(b) == BindingKind::Var || bindingKind(b) == BindingKind::Const;
}
constexpr bool isAccessorBinding(Binding b) { return (b & 4) != 0 && bindingKind(b) != BindingKind::Unused; }
// Kind 5 or 7: there is a getter at the binding's index.
constexpr bool hasGetter(Binding b) { return (b & 5) == 5; }
// Kind 6 or 7: there is a setter at the binding's index + 1.
constexpr bool hasSetter(Binding b) { return (b & 6) == 6; }

// The method-table index of an accessor's getter and setter.
constexpr uint32_t getterIndex(Binding b) { return bindingIndex(b); }
constexpr uint32_t setterIndex(Binding b) { return bindingIndex(b) + 1; }

} // namespace ovrik
