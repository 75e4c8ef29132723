#include "VersionInfo.h"

#include <QFile>
#include <QSysInfo>
#include <cstring>
#include <elf.h>

namespace {

// Reads the ELF structures through one open file; every read is bounds-checked, so a
// truncated or foreign file simply has no note.
class ElfFile {
public:
    explicit ElfFile(const QString& path) : file_(path) { ok_ = file_.open(QIODevice::ReadOnly); }

    bool read(quint64 offset, void* out, quint64 size) {
        if (!ok_ || offset > quint64(file_.size()) || size > quint64(file_.size()) - offset) return false;
        return file_.seek(qint64(offset)) && file_.read(static_cast<char*>(out), qint64(size)) == qint64(size);
    }
    QByteArray readBytes(quint64 offset, quint64 size) {
        if (size > (1u << 20)) return {};  // notes and name tables are small
        QByteArray bytes(qsizetype(size), '\0');
        return read(offset, bytes.data(), size) ? bytes : QByteArray();
    }

private:
    QFile file_;
    bool ok_ = false;
};

struct Section {
    quint32 name;
    quint32 type;
    quint64 offset;
    quint64 size;
};

template <typename Ehdr, typename Shdr>
std::optional<QByteArray> FindSection(ElfFile& elf, const char* wanted) {
    Ehdr eh;
    if (!elf.read(0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return std::nullopt;
    auto section = [&](quint32 i) -> std::optional<Section> {
        Shdr sh;
        if (!elf.read(eh.e_shoff + quint64(i) * sizeof(Shdr), &sh, sizeof sh)) return std::nullopt;
        return Section{sh.sh_name, sh.sh_type, sh.sh_offset, sh.sh_size};
    };
    const auto names = section(eh.e_shstrndx);
    if (!names) return std::nullopt;
    const QByteArray table = elf.readBytes(names->offset, names->size);
    for (quint32 i = 1; i < eh.e_shnum; ++i) {
        const auto s = section(i);
        if (!s || s->name >= quint64(table.size()) || s->type == SHT_NOBITS) continue;
        if (std::strcmp(table.constData() + s->name, wanted) == 0) return elf.readBytes(s->offset, s->size);
    }
    return std::nullopt;
}

quint32 Word(const QByteArray& bytes, qsizetype at) {
    quint32 w;
    std::memcpy(&w, bytes.constData() + at, sizeof w);
    return w;
}

// Walks the notes of a section: 4-byte name size, descriptor size and type, then the name
// and the descriptor, each padded to 4 bytes.
std::optional<QString> VersionFromNotes(const QByteArray& notes) {
    const auto pad = [](quint64 n) { return (n + 3) & ~quint64(3); };
    quint64 at = 0;
    while (at + 12 <= quint64(notes.size())) {
        const quint32 nameSize = Word(notes, qsizetype(at));
        const quint32 descSize = Word(notes, qsizetype(at + 4));
        const quint32 type = Word(notes, qsizetype(at + 8));
        const quint64 name = at + 12;
        const quint64 desc = name + pad(nameSize);
        if (desc + descSize > quint64(notes.size())) return std::nullopt;
        const QByteArray owner = notes.mid(qsizetype(name), qsizetype(nameSize));
        if (type == VersionNoteType && descSize == 16 && owner == QByteArray(VersionNoteOwner, sizeof VersionNoteOwner))
            return QStringLiteral("%1.%2.%3.%4")
                .arg(Word(notes, qsizetype(desc)))
                .arg(Word(notes, qsizetype(desc + 4)))
                .arg(Word(notes, qsizetype(desc + 8)))
                .arg(Word(notes, qsizetype(desc + 12)));
        at = desc + pad(descSize);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> ReadVersionNote(const QString& path) {
    ElfFile elf(path);
    unsigned char ident[EI_NIDENT];
    if (!elf.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    // Only files in this machine's byte order: the program reads its own executable.
    const unsigned char native = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != native) return std::nullopt;
    std::optional<QByteArray> notes;
    if (ident[EI_CLASS] == ELFCLASS64)
        notes = FindSection<Elf64_Ehdr, Elf64_Shdr>(elf, VersionNoteSection);
    else if (ident[EI_CLASS] == ELFCLASS32)
        notes = FindSection<Elf32_Ehdr, Elf32_Shdr>(elf, VersionNoteSection);
    if (!notes) return std::nullopt;
    return VersionFromNotes(*notes);
}

QString GetVersionText() {
    return ReadVersionNote(QStringLiteral("/proc/self/exe")).value_or(QStringLiteral("0.0.0.0"));
}
