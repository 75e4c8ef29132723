#include "TextCharset.h"

#include <langinfo.h>

QByteArray OutputCharset() {
    QByteArray name(nl_langinfo(CODESET));
    // ASCII alone would turn every Chinese mark of the index into "?", and every Chinese
    // character of a Readme into a replacement mark.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII") return QByteArrayLiteral("UTF-8");
    return name;
}
