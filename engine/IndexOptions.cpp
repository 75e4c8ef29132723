#include "IndexOptions.h"
#include "PathServices.h"

AttributeSet ReadAttributeOptions(const AttributeBoxes& b) {
    AttributeSet set;
    set.set(AttributeKind::ReadOnly, b.ReadOnly);
    set.set(AttributeKind::Archive, b.Archive);
    set.set(AttributeKind::Normal, b.Normal);
    set.set(AttributeKind::Hidden, b.Hidden);
    set.set(AttributeKind::System, b.System);
    set.set(AttributeKind::Sparse, b.Sparse);
    set.set(AttributeKind::Compressed, b.Compressed);
    set.set(AttributeKind::Encrypted, b.Encrypted);
    set.set(AttributeKind::NotIndexed, b.NotIndexed);
    return set;
}

namespace {
// Case-insensitive by Unicode case folding.
bool same(const QString& a, QStringView b) { return QStringView(a).compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

bool MatchesFileType(const IndexOptions& o, const QString& ext) {
    // Every rule can only admit, so "all files" settles it.
    if (o.AllFiles) return true;
    bool r = false;
    if (o.TxtFiles && same(ext, u".Txt")) r = true;
    if (o.DocFiles && (same(ext, u".Doc") || same(ext, u".DocX"))) r = true;
    if (o.HtmlFiles && (same(ext, u".Htm") || same(ext, u".Html"))) r = true;
    const QString other = paths::TrimBlanks(o.OtherExtension);
    if (other.isEmpty() && ext.isEmpty() && !o.AllFiles && !o.HtmlFiles && !o.TxtFiles && !o.DocFiles) r = true;
    const QString otherExt = paths::ExtensionOf(other);
    if (!other.isEmpty() && otherExt.isEmpty() && same(ext, QStringLiteral(".") + other)) r = true;
    if (!otherExt.isEmpty() && same(ext, otherExt)) r = true;
    return r;
}

bool AttributesAdmit(AttributeSet kinds, AttributeSet allowed, bool asFolder, QString* description) {
    if (!kinds.isSubsetOf(AllowedFor(allowed, asFolder))) {
        if (description) description->clear();
        return false;
    }
    if (description) *description = DescribeAttributes(kinds, asFolder);
    return true;
}
