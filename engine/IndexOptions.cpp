#include "IndexOptions.h"
#include "PathServices.h"

namespace {
// The boxes are the table's rows in order; a box added to one and not the other does not compile.
constexpr AttributeSet FromBoxes(const AttributeBoxes& boxes) {
    const auto& [b0, b1, b2, b3, b4, b5, b6, b7, b8] = boxes;
    const bool on[] = {b0, b1, b2, b3, b4, b5, b6, b7, b8};
    static_assert(std::size(on) == SelectableKinds.size());
    return SelectedKinds([&](const SelectableKind& row) { return on[&row - SelectableKinds.data()]; });
}
static_assert(FromBoxes(AttributeBoxes{}) == DefaultAllowedKinds(), "the boxes start as the table says");

// Case-insensitive by Unicode case folding.
bool same(const QString& a, QStringView b) { return QStringView(a).compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

AttributeSet ReadAttributeOptions(const AttributeBoxes& boxes) { return FromBoxes(boxes); }

bool MatchesFileType(const IndexOptions& o, const QString& ext) {
    // Every rule can only admit, so "all files" settles it.
    if (o.AllFiles) return true;
    bool r = false;
    if (o.TxtFiles && same(ext, u".Txt")) r = true;
    if (o.DocFiles && (same(ext, u".Doc") || same(ext, u".DocX"))) r = true;
    if (o.HtmlFiles && (same(ext, u".Htm") || same(ext, u".Html"))) r = true;
    const QString other = paths::TrimBlanks(o.OtherExtension);
    if (other.isEmpty() && ext.isEmpty() && !o.HtmlFiles && !o.TxtFiles && !o.DocFiles) r = true;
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
