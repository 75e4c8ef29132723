#pragma once
#include "IndexList.h"

#include <QString>

// Builds the one-page HTML index of `source` into `target` (whose contents are lost): a
// definition list with the summary and folder headers as terms and the file entries as
// descriptions. `charset` is the name declared in the head line ("gb2312" for the GBK
// family, "utf-8" for UTF-8).
void BuildHtmlIndex(const IndexList& source, IndexList& target, const QString& charset);
