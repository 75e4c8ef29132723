#pragma once
#include "AttributeKind.h"

#include <array>
#include <string_view>

// One of the attribute kinds a user may allow a file to have ("被索引的文件属性").
struct SelectableKind {
    AttributeKind kind;
    const char16_t* caption;   // the window's check box
    std::string_view cliWord;  // how vellomar-cli's --allow spells it
    bool defaultOn;            // allowed until the user says otherwise
};

// The nine selectable kinds, in the order the window lays out their boxes. Everyone who lists
// them (the options, the window's boxes and handlers, --allow and its help) reads them here.
inline constexpr std::array<SelectableKind, 9> SelectableKinds{{
    {AttributeKind::ReadOnly, u"只读", "readonly", false},
    {AttributeKind::Archive, u"归档", "archive", true},
    {AttributeKind::Normal, u"正常", "normal", true},
    {AttributeKind::Hidden, u"隐藏", "hidden", false},
    {AttributeKind::System, u"系统", "system", false},
    {AttributeKind::Sparse, u"共享", "sparse", false},
    {AttributeKind::Compressed, u"压缩", "compressed", false},
    {AttributeKind::Encrypted, u"加密", "encrypted", false},
    {AttributeKind::NotIndexed, u"不索引", "notindexed", false},
}};

// The kinds for which `isOn(row)` is true, `row` being each SelectableKind in turn.
template <typename IsOn>
constexpr AttributeSet SelectedKinds(IsOn isOn) {
    AttributeSet set;
    for (const SelectableKind& row : SelectableKinds) set.set(row.kind, isOn(row));
    return set;
}

// The kinds allowed before the user changes anything.
constexpr AttributeSet DefaultAllowedKinds() {
    return SelectedKinds([](const SelectableKind& row) { return row.defaultOn; });
}

// The row of `kind`; nullptr for a kind no one selects (Directory, SymLink, ...).
constexpr const SelectableKind* FindSelectableKind(AttributeKind kind) {
    for (const SelectableKind& row : SelectableKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The row whose --allow word is `word`, exactly (the caller folds case and trims blanks);
// nullptr when no row has it.
constexpr const SelectableKind* FindSelectableKind(std::string_view word) {
    for (const SelectableKind& row : SelectableKinds)
        if (row.cliWord == word) return &row;
    return nullptr;
}

// Each kind and each word in one row only: a row copied and half edited would otherwise shadow
// another.
constexpr bool SelectableKindsDistinct() {
    for (std::size_t i = 0; i < SelectableKinds.size(); ++i)
        for (std::size_t j = i + 1; j < SelectableKinds.size(); ++j)
            if (SelectableKinds[i].kind == SelectableKinds[j].kind ||
                SelectableKinds[i].cliWord == SelectableKinds[j].cliWord)
                return false;
    return true;
}
static_assert(SelectableKindsDistinct());
