#pragma once
#include <QStringList>
#include <atomic>

// Runs `vellomar-cli catalog SUBCOMMAND …` (add, import, list, search, diff, export, remove);
// `stop` is set by Ctrl-C. Returns the exit status (ExitStatus.h).
int RunCatalogCommand(const QStringList& args, const std::atomic<bool>& stop);
