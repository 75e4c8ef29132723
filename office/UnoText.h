#pragma once
#include <rtl/ustring.hxx>
#include <string>

// Conversions between the helper's UTF-8 and UNO strings.
inline rtl::OUString toOUString(const std::string& s) {
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

inline std::string toUtf8(const rtl::OUString& s) {
    rtl::OString o = OUStringToOString(s, RTL_TEXTENCODING_UTF8);
    return std::string(o.getStr(), static_cast<std::size_t>(o.getLength()));
}

// A file URL for an absolute path, its bytes percent-encoded as they are. Done here rather
// than with osl's converter, which goes through the locale's encoding and so fails on Chinese
// names under the C locale.
inline rtl::OUString fileUrl(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return rtl::OUString::createFromAscii(url.c_str());
}
