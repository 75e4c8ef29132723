/*
 * Each entry is spread over parallel columns, so a reader matches names, sizes, times and kinds by
 * position alone. Files carry no folder number: they count towards the folder added last, which
 * makes the order of addFolder and addFile calls part of the data.
 */
#include "ReportData.h"

void ReportData::appendName(PackedColumn& out, QStringView name) {
    qsizetype plain = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        char16_t letter;
        if (c == u'<')
            letter = u'a';
        else if (c == u'/')  // a root's path; never in a name read from a folder
            letter = u's';
        else if (c == u'\r')
            letter = u'b';
        else if (c == 0)
            letter = u'c';
        else if (c == Escape)
            letter = u'e';
        else
            continue;
        // Copies the unescaped run since the last escape; "a<b" ends up as "a", the escape
        // character, "ab/".
        out.appendUtf8(name.mid(plain, i - plain));
        out.appendBytes("\xEE\x80\x81", 3);  // the escape character
        out.appendByte(static_cast<char>(letter));
        plain = i + 1;
    }
    out.appendUtf8(name.mid(plain));
    out.appendByte('/');
}

int ReportData::addFolder(int parent, QStringView name) {
    const auto index = static_cast<int>(parentDistance_.size());
    // A parent must be added before its children: folder 5 below folder 2 stores 3.
    parentDistance_.push_back(parent < 0 ? 0 : static_cast<std::uint32_t>(index - parent));
    folderFiles_.push_back(0);
    appendName(folderNames_, name);
    return index;
}

// Built afresh on each call, since the last folder's file count may still grow.
PackedColumn ReportData::folderTable() const {
    PackedColumn out;
    for (std::size_t i = 0; i < parentDistance_.size(); ++i) {
        out.appendNumber(parentDistance_[i]);
        out.appendNumber(folderFiles_[i]);
    }
    return out;
}

void ReportData::addFile(QStringView name, std::uint64_t size, std::int64_t mtimeSeconds, AttributeSet kinds) {
    ++files_;
    if (folderFiles_.empty()) addFolder(-1, u"");  // files before any folder: an unnamed root
    ++folderFiles_.back();
    appendName(fileNames_, name);
    sizes_.appendNumber(size);
    // Files of one folder are often written together: the difference is short.
    const auto diff = static_cast<std::uint64_t>(mtimeSeconds) - static_cast<std::uint64_t>(lastTime_);
    // Small steps either way stay short: +1 becomes 2, -1 becomes 1. Unsigned arithmetic lets
    // extreme times wrap instead of overflowing.
    const auto zigzag = (diff << 1) ^ (static_cast<std::int64_t>(diff) < 0 ? ~std::uint64_t{0} : 0);
    times_.appendNumber(zigzag);
    lastTime_ = mtimeSeconds;
    // A set seen before keeps its first number, its position in kindSets_.
    auto [it, added] = kindIndex_.try_emplace(kinds.bits(), static_cast<std::uint32_t>(kindSets_.size()));
    if (added) kindSets_.push_back(kinds);
    kinds_.appendNumber(it->second);
}
