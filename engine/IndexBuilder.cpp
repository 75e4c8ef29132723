#include "IndexBuilder.h"
#include "AppError.h"
#include "AttributeReader.h"
#include "DisplayName.h"
#include "FileAttributes.h"
#include "PathServices.h"

#include <QElapsedTimer>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

using K = TAttributeKind;

constexpr std::size_t PathMax = paths::PosixPathMax;
constexpr qint64 ProgressIntervalMs = 100;

[[noreturn]] void fail(const char16_t* text) { throw AppError(QString::fromUtf16(text)); }

void appendNumber(QString& out, qint64 n) {
    char16_t digits[24];
    int i = 24;
    do {
        digits[--i] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(QStringView(digits + i, 24 - i));
}

struct Folder {
    QString display;     // as shown in headers and keys
    std::string bytes;   // as given to the system
    dev_t dev = 0;
    ino_t ino = 0;
    qsizetype parent = -1;
    bool kindsKnown = false;
    TAttributeSet kinds;
};

struct Entry {
    std::string name;
    unsigned char type;
    bool statted = false;
    EntryStat st;
};

class Run {
public:
    Run(const TIndexOptions& o, IndexView& v, IndexList& lines, IndexList& keys, SysCalls& sys)
        : opt_(o), view_(v), lines_(lines), keys_(keys), sys_(sys), reader_(sys) {
        folderAllowed_ = o.AllowedAttributes;
        folderAllowed_.insert(K::Directory);
    }

    void run(const QString& rootText) {
        clock_.start();
        Folder root;
        root.display = rootText;
        root.bytes = rootText.toUtf8().toStdString();
        folders_.push_back(std::move(root));
        for (std::size_t head = 0; head < folders_.size(); ++head) {
            visit(static_cast<qsizetype>(head));
            ++n_;
            maybeProgress();
        }
        QString summary;
        summary += u'[';
        summary += rootText;
        summary += u"]下的子目录共";
        appendNumber(summary, n_ - 1);
        summary += u"个，文件共";
        appendNumber(summary, t_);
        summary += u'个';
        lines_.insert(0, summary);
        keys_.insert(0, QStringView(KeyAllFile));
    }

private:
    void maybeProgress() {
        if (clock_.elapsed() - lastProgress_ >= ProgressIntervalMs) {
            lastProgress_ = clock_.elapsed();
            view_.progress(n_, t_);
        }
    }

    void statEntry(int fd, Entry& e) {
        e.statted = true;
        e.st.error = sys_.statxAt(fd, e.name.c_str(), true, &e.st.stx);
        if (e.st.error == 0) return;
        if (e.type == DT_LNK) {
            e.st.isLink = true;
        } else if (e.type == DT_UNKNOWN) {
            struct statx l;
            e.st.isLink = sys_.statxAt(fd, e.name.c_str(), false, &l) == 0 && S_ISLNK(l.stx_mode);
        }
    }

    // An entry that vanished between listing and lookup is missing; a link that does not
    // resolve is not (it gets every kind and is refused).
    void checkFound(const Entry& e, bool asFolder) {
        const int err = e.st.error;
        if (err != 0 && !e.st.isLink && (err == -ENOENT || err == -ENOTDIR))
            fail(asFolder ? errors::PathNotFound : errors::FileNotFound);
    }

    void visit(qsizetype index) {
        // Copy what the visit needs: pushing subfolders may move the vector.
        const QString folderDisplay = folders_[index].display;
        const std::string folderBytes = folders_[index].bytes;

        // Listing checks on the folder itself.
        if (folderBytes.size() >= PathMax) fail(errors::PathTooLong);
        if (folderBytes.empty()) fail(errors::InvalidChars);
        FolderContext ctx;
        ctx.fd = sys_.openFolder(folderBytes.c_str());
        if (ctx.fd == -ENOENT || ctx.fd == -ENOTDIR) fail(errors::PathNotFound);
        struct Closer {
            SysCalls& sys;
            int fd;
            ~Closer() {
                if (fd >= 0) sys.closeFd(fd);
            }
        } closer{sys_, ctx.fd};

        std::vector<Entry> files, subfolders;
        if (ctx.fd >= 0) {
            struct statx self;
            // A folder that can be listed but not searched counts as unreadable.
            if (sys_.statxAt(ctx.fd, ".", true, &self) == 0) {
                if (index == 0) {
                    folders_[0].dev = makedev(self.stx_dev_major, self.stx_dev_minor);
                    folders_[0].ino = self.stx_ino;
                }
                ctx.fsKind = reader_.fsKindOf(ctx.fd, makedev(self.stx_dev_major, self.stx_dev_minor));
                listFolder(ctx, files, subfolders);
            }
        }

        // Files, in listing order.
        qint64 k = 0;
        QString nameText, line, key, desc;
        std::string pathBytes = folderBytes;
        if (pathBytes.empty() || pathBytes.back() != '/') pathBytes.push_back('/');
        const std::size_t prefixLength = pathBytes.size();
        for (Entry& e : files) {
            nameText.clear();
            AppendDisplayName(nameText, e.name);
            if (!MatchesFileType(opt_, paths::ExtensionOf(nameText))) continue;
            if (prefixLength + e.name.size() >= PathMax) fail(errors::PathTooLong);
            if (!e.statted) statEntry(ctx.fd, e);
            checkFound(e, false);
            const TAttributeSet kinds =
                reader_.kindsOf(ctx, e.name.c_str(), e.st, false, opt_.AllowedAttributes, opt_.ShowAttributes);
            if (!AttributesAdmit(kinds, opt_.AllowedAttributes, false, opt_.ShowAttributes ? &desc : nullptr))
                continue;
            ++k;
            ++t_;
            line.clear();
            line += u"  ";
            if (opt_.Numbering == TNumbering::Continuous) {
                appendNumber(line, t_);
                line += u'．';
            } else if (opt_.Numbering == TNumbering::PerFolder) {
                appendNumber(line, n_);
                line += u'．';
                appendNumber(line, k);
                line += u"  ";
            }
            line += opt_.StripExtension ? paths::BareNameOf(nameText) : nameText;
            if (opt_.ShowAttributes) {
                line += u"；属性";
                line += desc;
            }
            lines_.append(line);
            key = folderDisplay;
            if (key.isEmpty() || key.back() != u'/') key += u'/';
            key += nameText;
            keys_.append(key);
            if ((t_ & 4095) == 0) maybeProgress();
        }

        // The folder's header, just before its entries.
        QString header;
        appendNumber(header, n_);
        header += u"．[";
        header += folderDisplay;
        if (opt_.ShowAttributes) {
            QString folderDesc;
            if (index == 0) {
                CheckFolderAttributes(folderDisplay, opt_.AllowedAttributes, &folderDesc, sys_);
            } else {
                AttributesAdmit(folders_[index].kinds, opt_.AllowedAttributes, true, &folderDesc);
            }
            header += u"；属性";
            header += folderDesc;
        }
        if (k > 0) {
            header += u"]下的文件共";
            appendNumber(header, k);
            header += u'个';
        } else {
            header += u"]下无文件";
        }
        lines_.insert(lines_.count() - k, header);
        keys_.insert(keys_.count() - k, QStringView(KeyDirectory));

        if (opt_.IncludeSubfolders) queueSubfolders(index, ctx, subfolders, folderDisplay, pathBytes);

        // A visited folder's texts are no longer needed: its children carry their own.
        folders_[index].display = QString();
        std::string().swap(folders_[index].bytes);
    }

    void listFolder(FolderContext& ctx, std::vector<Entry>& files, std::vector<Entry>& subfolders) {
        std::vector<RawEntry> raw;
        sys_.readEntries(ctx.fd, raw);
        bool hasHiddenList = false;
        for (RawEntry& r : raw) {
            if (r.name == ".hidden") hasHiddenList = true;
            Entry e{std::move(r.name), r.type, false, {}};
            if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
                // Links count by their target: a link to a folder is a subfolder.
                statEntry(ctx.fd, e);
                const bool dir = e.st.error == 0 && S_ISDIR(e.st.stx.stx_mode);
                (dir ? subfolders : files).push_back(std::move(e));
            } else if (e.type == DT_DIR) {
                subfolders.push_back(std::move(e));
            } else {
                files.push_back(std::move(e));
            }
        }
        if (hasHiddenList) reader_.loadHiddenNames(ctx);
    }

    void queueSubfolders(qsizetype parent, const FolderContext& ctx, std::vector<Entry>& subfolders,
                         const QString& parentDisplay, const std::string& prefix) {
        QString nameText;
        for (Entry& e : subfolders) {
            if (prefix.size() + e.name.size() >= PathMax) fail(errors::PathTooLong);
            if (!e.statted) statEntry(ctx.fd, e);
            checkFound(e, true);
            const TAttributeSet kinds =
                reader_.kindsOf(ctx, e.name.c_str(), e.st, true, folderAllowed_, opt_.ShowAttributes);
            if (!AttributesAdmit(kinds, opt_.AllowedAttributes, true, nullptr)) continue;
            if (e.st.error != 0 || !S_ISDIR(e.st.stx.stx_mode)) continue;  // gone or replaced
            const dev_t dev = makedev(e.st.stx.stx_dev_major, e.st.stx.stx_dev_minor);
            const ino_t ino = e.st.stx.stx_ino;
            if (isOwnAncestor(parent, dev, ino)) continue;
            nameText.clear();
            AppendDisplayName(nameText, e.name);
            Folder f;
            f.display = paths::Combine(parentDisplay, nameText);
            f.bytes = prefix + e.name;
            f.dev = dev;
            f.ino = ino;
            f.parent = parent;
            f.kinds = kinds;
            f.kindsKnown = true;
            folders_.push_back(std::move(f));
        }
    }

    // True when (dev, ino) is the folder at `index` or one of the folders it was reached by.
    bool isOwnAncestor(qsizetype index, dev_t dev, ino_t ino) const {
        for (qsizetype i = index; i >= 0; i = folders_[i].parent)
            if (folders_[i].dev == dev && folders_[i].ino == ino) return true;
        return false;
    }

    const TIndexOptions& opt_;
    IndexView& view_;
    IndexList& lines_;
    IndexList& keys_;
    SysCalls& sys_;
    AttributeReader reader_;
    TAttributeSet folderAllowed_;
    std::vector<Folder> folders_;
    qint64 n_ = 0;
    qint64 t_ = 0;
    QElapsedTimer clock_;
    qint64 lastProgress_ = 0;
};

}  // namespace

void BuildIndex(const QString& rootText, const TIndexOptions& options, IndexView& view, IndexList& lines,
                IndexList& keys, SysCalls& sys) {
    lines.clear();
    keys.clear();
    view.clearList();
    if (paths::DrivePartOf(rootText).isEmpty()) {
        view.showMessage(QStringLiteral("路径非法"));
        return;
    }
    view.setStatus(QStringLiteral("正在索引"));
    Run(options, view, lines, keys, sys).run(rootText);
    view.appendLines(lines);
    view.setStatus(QStringLiteral("索引完毕"));
}
