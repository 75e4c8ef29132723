#pragma once
#include <QString>

// Where the Word export's helper vellomar-office is, for a program in `programDir`.
// Installed, the helper lives in the prefix's libexec folder (<prefix>/libexec/vellomar), out
// of the users' PATH; the folder is found from the program's own folder, so a relocated prefix
// (a package unpacked elsewhere, ~/.local) works too. In the build tree the helper lands beside
// the program, which is where the lookup falls back to. A libexec entry that is not an
// executable file does not count.
QString OfficeHelperPath(const QString& programDir);
