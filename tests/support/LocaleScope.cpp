/*
 * Sets LOCPATH first and calls setlocale after it, then undoes both in that order in the
 * destructor. The GBK locale is compiled on the first request into a temporary folder that is
 * removed when the process's static objects are destroyed.
 */
#include "LocaleScope.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

LocaleScope::LocaleScope(const char* name, const std::string& locpath) {
    // A null name only queries; the answer is copied because later setlocale calls may overwrite
    // the returned string.
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (const char* lp = std::getenv("LOCPATH")) {
        hadLocpath_ = true;
        previousLocpath_ = lp;
    }
    if (locpath.empty())
        ::unsetenv("LOCPATH");
    else
        ::setenv("LOCPATH", locpath.c_str(), 1);
    active_ = std::setlocale(LC_ALL, name) != nullptr;
}

LocaleScope::~LocaleScope() {
    if (hadLocpath_)
        ::setenv("LOCPATH", previousLocpath_.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    // LOCPATH is back in place by now, so the previous name is looked up where it was before.
    std::setlocale(LC_ALL, previous_.c_str());
}

namespace {
struct BuiltLocale {
    std::string dir;
    BuiltLocale() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vellomar-locale-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        const std::string target = tmpl + "/" + LocaleScope::GbkName;
        // localedef answers 1 for mere warnings; what counts is that the locale came out.
        const std::string cmd = "localedef -i zh_CN -f GBK '" + target + "' >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        (void)rc;
        if (std::filesystem::exists(target + "/LC_CTYPE"))
            dir = tmpl;
        else
            std::filesystem::remove_all(tmpl);
    }
    ~BuiltLocale() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};
}  // namespace

const std::string& LocaleScope::GbkLocPath() {
    static BuiltLocale built;
    return built.dir;
}
