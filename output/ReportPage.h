#pragma once
#include "ReportData.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The report page: one self-contained HTML file (UTF-8, no network, no other file) that shows
// the summary, a folder tree with counts and bytes, each folder's files with their size, time
// and kinds, sorting, a search over names or whole paths (also from "#search=TEXT" in the
// address) and the current view as CSV. Only the rows in sight are drawn, so no list is ever
// cut short; the data stays in its dense text form until the page needs it.
//
// `write` receives the page a few megabytes at a time.
void WriteReportPage(const ReportData& data, const std::function<void(QByteArray&)>& write);
// Writes the page to `path` as the other saves do (AtomicFile: the name is taken only once
// the page is complete; failures throw AppError).
void WriteReportPage(const ReportData& data, const QString& path);
