#pragma once
#include <QByteArray>
#include <QString>
#include <string_view>

// A path's exact bytes as a message shows them: valid UTF-8 as its characters, every other
// byte as "\xFF", so that two names differing only in such bytes read differently and nothing
// in a message is a guess.
QString ShownPath(std::string_view bytes);
inline QString ShownPath(const QByteArray& bytes) {
    return ShownPath(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
