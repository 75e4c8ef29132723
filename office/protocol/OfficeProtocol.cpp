/*
 * Checks raw exit statuses against the known codes and derives a document's lock file path.
 */
#include "OfficeProtocol.h"

namespace office_protocol {

std::optional<ExitCode> ExitCodeOf(int exitStatus) {
    switch (static_cast<ExitCode>(exitStatus)) {
    case ExitCode::Done:
    case ExitCode::NotReachable:
    case ExitCode::ExportFailed:
    case ExitCode::Usage:
    case ExitCode::Stopped:
    case ExitCode::UnsafePipe:
    case ExitCode::CannotExecute:
    case ExitCode::LoaderFailed: return static_cast<ExitCode>(exitStatus);
    }
    return std::nullopt;
}

std::string LockFileOf(const std::string& target) {
    // Without a slash, npos + 1 wraps to 0, so the folder part is empty: "a.odt" gives
    // ".~lock.a.odt#".
    const auto slash = target.rfind('/');
    return target.substr(0, slash + 1) + ".~lock." + target.substr(slash + 1) + "#";
}

}  // namespace office_protocol
