#pragma once
// How the window's Word exporter and its helper vellomar-office talk, in one place for both
// sides. Plain C++: the window links nothing of UNO, the helper nothing of Qt.
//
//   vellomar-office [--connect-timeout=SECONDS] TARGET < lines
//
// The exporter writes every index line to the helper's input as UTF-8 ended by LineEnd, then
// closes it. The helper prints ConnectedLine on its output once an office answers (the
// exporter then switches from the connect time limit to the export one), writes its reason for
// any failure to its error output, and ends with one of the ExitCode values.
#include <optional>
#include <string>
#include <string_view>

namespace office_protocol {

// Ends each line on the helper's input. Index lines hold no NUL, and a NUL cannot be typed
// into a file name, so no line is ever cut or joined by it.
inline constexpr char LineEnd = '\0';

// Printed by the helper, on a line of its own, once an office answers.
inline constexpr std::string_view ConnectedLine = "connected\n";

// The option that gives the helper its limit for reaching an office.
inline constexpr std::string_view ConnectTimeoutOption = "--connect-timeout=";

enum class ExitCode : int {
    Done = 0,
    // No office answered on the pipe and none could be started in time. Nothing was written.
    NotReachable = 2,
    // The office was reached but the export failed; the reason is on the error output.
    ExportFailed = 3,
    // Bad command line or unreadable input; nothing was contacted.
    Usage = 4,
    // Stopped by SIGTERM (the window's time limit or its stop); an office the helper started
    // was killed.
    Stopped = 5,
    // The UNO pipe's socket is not this user's own (another account's, a link, in a folder
    // others can replace it in): nothing was sent over it. The reason, for the user, is on the
    // error output.
    UnsafePipe = 6,
    // Not the helper's own: the system's answers when the helper cannot be executed, and when
    // the loader misses the UNO libraries, i.e. no office is installed.
    CannotExecute = 126,
    LoaderFailed = 127,
};

// The process exit status for a code, for the helper's return from main and its _exit calls.
constexpr int ExitStatusOf(ExitCode code) { return static_cast<int>(code); }
// The code an exit status stands for; none for a status neither side gives.
std::optional<ExitCode> ExitCodeOf(int exitStatus);

// LibreOffice's lock file for a document: ".~lock.NAME#" in the document's folder.
std::string LockFileOf(const std::string& target);

}  // namespace office_protocol
