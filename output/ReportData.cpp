#include "ReportData.h"

namespace {
// Digits 0-31 that end a number, then the same digits when more follow.
constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
static_assert(sizeof Digits == 65);
}  // namespace

void ReportData::appendDigits(QByteArray& out, std::uint64_t value) {
    while (value >= 32) {
        out.append(Digits[32 + (value & 31)]);
        value >>= 5;
    }
    out.append(Digits[value]);
}

void ReportData::appendName(QString& out, QStringView name) {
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
        out.append(name.mid(plain, i - plain));
        out.append(QChar(Escape));
        out.append(QChar(letter));
        plain = i + 1;
    }
    out.append(name.mid(plain));
    out.append(u'/');
}

int ReportData::addFolder(int parent, QStringView name) {
    const auto index = static_cast<int>(parentDistance_.size());
    parentDistance_.push_back(parent < 0 ? 0 : static_cast<std::uint32_t>(index - parent));
    folderFiles_.push_back(0);
    appendName(folderNames_, name);
    return index;
}

QByteArray ReportData::folderTable() const {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(parentDistance_.size()) * 4);
    for (std::size_t i = 0; i < parentDistance_.size(); ++i) {
        appendDigits(out, parentDistance_[i]);
        appendDigits(out, folderFiles_[i]);
    }
    return out;
}

void ReportData::addFile(QStringView name, std::uint64_t size, std::int64_t mtimeSeconds, AttributeSet kinds) {
    ++files_;
    if (folderFiles_.empty()) addFolder(-1, u"");  // files before any folder: an unnamed root
    ++folderFiles_.back();
    appendName(fileNames_, name);
    appendDigits(sizes_, size);
    // Files of one folder are often written together: the difference is short.
    const auto diff = static_cast<std::uint64_t>(mtimeSeconds) - static_cast<std::uint64_t>(lastTime_);
    const auto zigzag = (diff << 1) ^ (static_cast<std::int64_t>(diff) < 0 ? ~std::uint64_t{0} : 0);
    appendDigits(times_, zigzag);
    lastTime_ = mtimeSeconds;
    auto [it, added] = kindIndex_.try_emplace(kinds.bits(), static_cast<std::uint32_t>(kindSets_.size()));
    if (added) kindSets_.push_back(kinds);
    appendDigits(kinds_, it->second);
}
