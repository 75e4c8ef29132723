#pragma once
#include <QString>
#include <cstdint>

// The fifteen attribute kinds, numbered as the bits of AttributeSet.
enum class AttributeKind : std::uint8_t {
    ReadOnly = 0,
    Hidden = 1,
    System = 2,
    Directory = 3,
    Archive = 4,
    Device = 5,
    Normal = 6,
    Temporary = 7,
    Sparse = 8,
    ReparsePoint = 9,
    Compressed = 10,
    Offline = 11,
    NotIndexed = 12,
    Encrypted = 13,
    SymLink = 14,
};

inline constexpr int AttributeKindCount = 15;

// A set of attribute kinds in 16 bits, bit n standing for kind n.
class AttributeSet {
public:
    constexpr AttributeSet() = default;
    static constexpr AttributeSet fromBits(std::uint16_t bits) { return AttributeSet(bits); }
    static constexpr AttributeSet all() { return AttributeSet((1u << AttributeKindCount) - 1); }
    constexpr AttributeSet(std::initializer_list<AttributeKind> kinds) {
        for (auto k : kinds) bits_ |= bit(k);
    }

    constexpr std::uint16_t bits() const { return bits_; }
    constexpr bool contains(AttributeKind k) const { return bits_ & bit(k); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr void insert(AttributeKind k) { bits_ |= bit(k); }
    constexpr void remove(AttributeKind k) { bits_ &= static_cast<std::uint16_t>(~bit(k)); }
    constexpr void set(AttributeKind k, bool on) { on ? insert(k) : remove(k); }
    // True when every kind of this set is also in `other`.
    constexpr bool isSubsetOf(AttributeSet other) const { return (bits_ & ~other.bits_) == 0; }

    constexpr AttributeSet operator|(AttributeSet o) const { return AttributeSet(bits_ | o.bits_); }
    constexpr AttributeSet operator&(AttributeSet o) const { return AttributeSet(bits_ & o.bits_); }
    constexpr AttributeSet& operator|=(AttributeSet o) {
        bits_ |= o.bits_;
        return *this;
    }
    constexpr bool operator==(const AttributeSet&) const = default;

private:
    constexpr explicit AttributeSet(unsigned bits) : bits_(static_cast<std::uint16_t>(bits)) {}
    static constexpr std::uint16_t bit(AttributeKind k) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(k));
    }
    std::uint16_t bits_ = 0;
};

// The word written for a kind in an attribute description; empty for kinds that have none.
QString DescriptionWord(AttributeKind kind);

// "：只读：归档" style description of a set, kinds in their numeric order. `Directory` only
// contributes for folders.
QString DescribeAttributes(AttributeSet set, bool asFolder);

// Maps the Windows attribute word (FILE_ATTRIBUTE_*) onto the kinds.
AttributeSet FromWindowsAttributeWord(std::uint32_t word);
