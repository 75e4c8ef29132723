#include "SaveIndex.h"
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "PathServices.h"
#include "TextFileWriter.h"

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
    switch (kind) {
    case OutputKind::Text:
        WriteTextFile(lines, paths::ChangeExtension(outputPath, QStringLiteral(".Txt")));
        view.setStatus(QStringLiteral("Txt索引文件保存成功"));
        break;
    case OutputKind::Html: {
        // The keys list holds the page in place of the paths, which are not needed again; the
        // page shares the lines' text, and is written as it is made.
        keys.setPage(std::make_unique<HtmlPage>(lines, HtmlCharsetFor(OutputCharset())));
        WriteTextFile(*keys.page(), paths::ChangeExtension(outputPath, QStringLiteral(".htm")));
        view.setStatus(QStringLiteral("Html索引文件保存成功"));
        break;
    }
    case OutputKind::Word:
        if (word) view.wordExportStarted();
        if (!word || !word->SaveAsWordDocument(paths::ChangeExtension(outputPath, QStringLiteral(".Doc")), lines)) {
            view.showErrorDialog(QStringLiteral("word可能未安装"));
            return;
        }
        view.setStatus(QStringLiteral("Word索引文件保存成功"));
        break;
    }
}
