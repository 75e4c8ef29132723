#pragma once
#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

// The one error type the program raises for failures it does not foresee. It carries the
// text the user is shown; nothing below the window's handlers catches it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    // `path`: the bytes of the path the failure is about, for a caller that names it (the
    // command line does; the window shows the text alone).
    AppError(const QString& text, std::string path)
        : std::runtime_error(text.toStdString()), text_(text), path_(std::move(path)) {}
    const QString& text() const noexcept { return text_; }
    const std::string& path() const noexcept { return path_; }

private:
    QString text_;
    std::string path_;
};

namespace errors {
inline const char16_t* const PathTooLong = u"The specified path is too long";
inline const char16_t* const InvalidChars = u"Invalid characters in path";
inline const char16_t* const PathNotFound = u"The specified path was not found";
inline const char16_t* const FileNotFound = u"The specified file was not found";
}  // namespace errors
