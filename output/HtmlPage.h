#pragma once
#include "IndexKeyList.h"
#include "IndexList.h"

#include <QString>

// The one-page HTML index of a list of index lines, made line by line as it is read: a
// definition list with the summary and folder headers as terms and the file entries as
// descriptions, each line with "&", "<" and ">" escaped, `charset` declared in the head line.
// An empty index makes an empty page. The page shares the index's text (IndexList::snapshot)
// and keeps it, so it reads the same after the index is emptied or refilled.
class HtmlPage : public LinePage {
public:
    HtmlPage(const IndexList& lines, QString charset);
    qsizetype count() const override;
    void appendLine(qsizetype i, TextStage& out) const override;

private:
    IndexList lines_;
    QString head_;
};
