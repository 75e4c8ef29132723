#include "SaveIndex.h"
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "PathServices.h"
#include "TextFileWriter.h"
#include "AtomicFile.h"

#include <memory>

namespace {
const char16_t* const NothingToSave = u"无内容，未保存";
}  // namespace

void SaveIndex(OutputKind kind, const QString& outputPath, const IndexList& lines, IndexKeyList& keys, SaveView& view,
               WordExporter* word) {
    // Every form answers an empty index the same way and touches no file.
    if (lines.isEmpty()) {
        view.setStatus(QString::fromUtf16(NothingToSave));
        return;
    }
    // "out/" or "" would become a hidden ".Txt" nobody looks for; the user is told instead.
    if (paths::NameOf(outputPath).isEmpty()) {
        view.showMessage(QStringLiteral("输出文件名非法"));
        return;
    }
    if (kind == OutputKind::Word && word) view.wordExportStarted();
    if (!WriteIndexAs(kind, lines, paths::ChangeExtension(outputPath, SavedExtension(kind)), keys, word)) {
        view.showErrorDialog(QString::fromUtf16(WordNotInstalled));
        return;
    }
    switch (kind) {
    case OutputKind::Text: view.setStatus(QStringLiteral("Txt索引文件保存成功")); break;
    case OutputKind::Html: view.setStatus(QStringLiteral("Html索引文件保存成功")); break;
    case OutputKind::Word: view.setStatus(QStringLiteral("Word索引文件保存成功")); break;
    }
}

bool WriteIndexAs(OutputKind kind, const IndexList& lines, const QString& path, IndexKeyList& keys, WordExporter* word,
                  AtomicFile* file) {
    std::unique_ptr<AtomicFile> own;
    auto target = [&]() -> AtomicFile& {
        if (file) return *file;
        own = std::make_unique<AtomicFile>(path);
        return *own;
    };
    switch (kind) {
    case OutputKind::Text: WriteTextFile(lines, target()); return true;
    case OutputKind::Html:
        // The keys list holds the page in place of the paths, which are not needed again; the
        // page shares the lines' text, and is written as it is made.
        keys.setPage(std::make_unique<HtmlPage>(lines, HtmlCharsetFor(OutputCharset())));
        WriteTextFile(*keys.page(), target());
        return true;
    case OutputKind::Word: return word && word->SaveAsWordDocument(path, lines);
    }
    return false;
}

QString SavedExtension(OutputKind kind) {
    switch (kind) {
    case OutputKind::Text: return QStringLiteral(".Txt");
    case OutputKind::Html: return QStringLiteral(".htm");
    case OutputKind::Word: return QStringLiteral(".Doc");
    }
    return QString();
}

std::optional<OutputKind> KindForExtension(QStringView extension) {
    if (extension.compare(u"txt", Qt::CaseInsensitive) == 0) return OutputKind::Text;
    if (extension.compare(u"htm", Qt::CaseInsensitive) == 0 || extension.compare(u"html", Qt::CaseInsensitive) == 0)
        return OutputKind::Html;
    if (extension.compare(u"doc", Qt::CaseInsensitive) == 0) return OutputKind::Word;
    return std::nullopt;
}
