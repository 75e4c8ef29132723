#pragma once
#include <QByteArray>
#include <QList>
#include <atomic>

// Runs `vellomar-cli catalog SUBCOMMAND …` (add, import, list, search, diff, export, remove);
// `args` are the exact bytes given (a root or a search text need not be UTF-8); `stop` is set by
// Ctrl-C. Returns the exit status (ExitStatus.h).
int RunCatalogCommand(const QList<QByteArray>& args, const std::atomic<bool>& stop);
