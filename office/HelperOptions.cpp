#include "HelperOptions.h"
#include "OfficeProtocol.h"

#include "PipeSocket.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {
std::string envOr(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}
}  // namespace

bool HelperOptions::parse(int argc, char** argv, HelperOptions& out, std::string& error) {
    out.soffice = envOr("VELLOMAR_SOFFICE", VELLOMAR_LO_PROGRAM_DIR "/soffice");
    // A fresh, unguessable name for each office the helper starts: another account cannot
    // have its socket waiting under it. A LibreOffice the user already runs with the same
    // profile takes over the start request and opens this pipe itself, so the helper still
    // attaches to it.
    out.pipeName = envOr("VELLOMAR_OFFICE_PIPE", "");
    out.pipeGiven = !out.pipeName.empty();
    if (!out.pipeGiven) {
        out.pipeName = pipe_socket::freshName();
        if (out.pipeName.empty()) {
            error = "no random bytes for a private UNO pipe name";
            return false;
        }
    }
    out.profileDir = envOr("VELLOMAR_OFFICE_PROFILE", "");
    out.timing = !envOr("VELLOMAR_OFFICE_TIMING", "").empty();
    out.windowed = !envOr("VELLOMAR_OFFICE_WINDOWED", "").empty();

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        constexpr std::string_view connectOpt = office_protocol::ConnectTimeoutOption;
        if (arg.substr(0, connectOpt.size()) == connectOpt) {
            char* end = nullptr;
            std::string value(arg.substr(connectOpt.size()));
            out.connectSeconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || out.connectSeconds <= 0) {
                error = "bad connect time limit: " + value;
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option: " + std::string(arg);
            return false;
        } else if (out.target.empty()) {
            out.target = arg;
        } else {
            error = "more than one target";
            return false;
        }
    }
    if (out.target.empty() || out.target[0] != '/') {
        error =
            "usage: vellomar-office [--connect-timeout=SECONDS] /absolute/target.Doc"
            " < lines (UTF-8, each ended by a NUL byte)";
        return false;
    }
    return true;
}
