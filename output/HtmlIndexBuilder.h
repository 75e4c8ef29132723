#pragma once
#include "IndexList.h"

#include <QByteArray>
#include <QString>

// Builds the one-page HTML index of `source` (HtmlPage) into `target`, whose contents are
// lost. An empty source leaves `target` empty.
void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset);

// The name the page declares for a file written in `codeset` (a locale's character set):
// "gb2312" for the GB2312/GBK/GB18030 family, "utf-8" for UTF-8, else the set's own name.
QString HtmlCharsetFor(const QByteArray& codeset);
