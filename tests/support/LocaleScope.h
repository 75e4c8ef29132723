#pragma once
#include <string>

// Switches the whole process to a locale for one scope and restores the previous one (and
// LOCPATH) on leaving it. Tests run one at a time in a process, so this is safe there.
class LocaleScope {
public:
    // `locpath`, when given, is searched instead of the system's locales.
    explicit LocaleScope(const char* name, const std::string& locpath = {});
    ~LocaleScope();
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    bool active() const { return active_; }

    // A zh_CN locale with the GBK character set, built once per process with localedef into
    // a temporary folder (no system change). Empty when it cannot be built.
    static const std::string& GbkLocPath();
    static constexpr const char* GbkName = "zh_CN.GBK";
    static constexpr const char* Utf8Name = "C.UTF-8";

private:
    std::string previous_;
    std::string previousLocpath_;
    bool hadLocpath_ = false;
    bool active_ = false;
};
