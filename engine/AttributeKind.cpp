#include "AttributeKind.h"

QString DescriptionWord(TAttributeKind kind) {
    switch (kind) {
    case TAttributeKind::ReadOnly: return QStringLiteral("只读");
    case TAttributeKind::Hidden: return QStringLiteral("隐藏");
    case TAttributeKind::System: return QStringLiteral("系统");
    case TAttributeKind::Directory: return QStringLiteral("目录");
    case TAttributeKind::Archive: return QStringLiteral("归档");
    case TAttributeKind::Normal: return QStringLiteral("正常");
    case TAttributeKind::Sparse: return QStringLiteral("共享");
    case TAttributeKind::Compressed: return QStringLiteral("压缩");
    case TAttributeKind::NotIndexed: return QStringLiteral("不索引");
    case TAttributeKind::Encrypted: return QStringLiteral("加密");
    default: return {};
    }
}

QString DescribeAttributes(TAttributeSet set, bool asFolder) {
    QString out;
    for (int i = 0; i < AttributeKindCount; ++i) {
        auto kind = static_cast<TAttributeKind>(i);
        if (!set.contains(kind)) continue;
        if (kind == TAttributeKind::Directory && !asFolder) continue;
        QString word = DescriptionWord(kind);
        if (word.isEmpty()) continue;
        out += u'：';
        out += word;
    }
    return out;
}

TAttributeSet FromWindowsAttributeWord(std::uint32_t word) {
    struct Map {
        std::uint32_t flag;
        TAttributeKind kind;
    };
    static constexpr Map table[] = {
        {0x1, TAttributeKind::ReadOnly},     {0x2, TAttributeKind::Hidden},      {0x4, TAttributeKind::System},
        {0x10, TAttributeKind::Directory},   {0x20, TAttributeKind::Archive},    {0x40, TAttributeKind::SymLink},
        {0x80, TAttributeKind::Normal},      {0x100, TAttributeKind::Temporary}, {0x200, TAttributeKind::Sparse},
        {0x800, TAttributeKind::Compressed}, {0x1000, TAttributeKind::Offline},  {0x2000, TAttributeKind::NotIndexed},
        {0x4000, TAttributeKind::Encrypted},
    };
    TAttributeSet set;
    for (const auto& m : table)
        if (word & m.flag) set.insert(m.kind);
    return set;
}
