/*
 * Turns a set of attribute kinds into Chinese text for display, and a Windows attribute word into
 * such a set. DescribeAttributes walks the kinds by number and asks DescriptionWord for each one
 * present, while FromWindowsAttributeWord works from a table of flags.
 */
#include "AttributeKind.h"

// Kinds without a word, such as Temporary, Offline and SymLink, give an empty string, which
// DescribeAttributes takes as a sign to leave them out.
QString DescriptionWord(AttributeKind kind) {
    switch (kind) {
    case AttributeKind::ReadOnly: return QStringLiteral("只读");
    case AttributeKind::Hidden: return QStringLiteral("隐藏");
    case AttributeKind::System: return QStringLiteral("系统");
    case AttributeKind::Directory: return QStringLiteral("目录");
    case AttributeKind::Archive: return QStringLiteral("归档");
    case AttributeKind::Normal: return QStringLiteral("正常");
    case AttributeKind::Sparse: return QStringLiteral("共享");
    case AttributeKind::Compressed: return QStringLiteral("压缩");
    case AttributeKind::NotIndexed: return QStringLiteral("不索引");
    case AttributeKind::Encrypted: return QStringLiteral("加密");
    default: return {};
    }
}

// The words come in the order of the kinds' numbers, each with a full-width colon before it, the
// first included: Hidden alone gives "：隐藏". Directory is named only when asFolder is set.
QString DescribeAttributes(AttributeSet set, bool asFolder) {
    QString out;
    for (int i = 0; i < AttributeKindCount; ++i) {
        auto kind = static_cast<AttributeKind>(i);
        if (!set.contains(kind)) continue;
        if (kind == AttributeKind::Directory && !asFolder) continue;
        QString word = DescriptionWord(kind);
        if (word.isEmpty()) continue;
        out += u'：';
        out += word;
    }
    return out;
}

// Each flag is tested by itself, so 0x21 gives ReadOnly and Archive. Bits with no row in the table
// are ignored, and 0 inserts nothing.
AttributeSet FromWindowsAttributeWord(std::uint32_t word) {
    struct Map {
        std::uint32_t flag;
        AttributeKind kind;
    };
    static constexpr Map table[] = {
        {0x1, AttributeKind::ReadOnly},     {0x2, AttributeKind::Hidden},      {0x4, AttributeKind::System},
        {0x10, AttributeKind::Directory},   {0x20, AttributeKind::Archive},    {0x40, AttributeKind::SymLink},
        {0x80, AttributeKind::Normal},      {0x100, AttributeKind::Temporary}, {0x200, AttributeKind::Sparse},
        {0x800, AttributeKind::Compressed}, {0x1000, AttributeKind::Offline},  {0x2000, AttributeKind::NotIndexed},
        {0x4000, AttributeKind::Encrypted},
    };
    AttributeSet set;
    for (const auto& m : table)
        if (word & m.flag) set.insert(m.kind);
    return set;
}
