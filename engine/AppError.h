#pragma once
#include <QString>
#include <stdexcept>

// The one error type the program raises for failures it does not foresee. It carries the
// text the user is shown; nothing below the window's handlers catches it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};

namespace errors {
inline const char16_t* const PathTooLong = u"The specified path is too long";
inline const char16_t* const InvalidChars = u"Invalid characters in path";
inline const char16_t* const PathNotFound = u"The specified path was not found";
inline const char16_t* const FileNotFound = u"The specified file was not found";
}  // namespace errors
