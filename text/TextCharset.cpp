#include "TextCharset.h"

#include <langinfo.h>

QByteArray OutputCharset() {
    QByteArray name(nl_langinfo(CODESET));
    // ASCII alone would turn every Chinese mark of the index into "?", and every Chinese
    // character of a Readme into a replacement mark.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII") return QByteArrayLiteral("UTF-8");
    return name;
}

QByteArray CharsetKey(const QByteArray& name) {
    QByteArray key = name.toUpper();
    key.replace('-', "").replace('_', "");
    return key;
}

bool IsUtf8Charset(const QByteArray& name) { return CharsetKey(name) == "UTF8"; }

bool IsGbCharset(const QByteArray& name) {
    const QByteArray key = CharsetKey(name);
    return key == "GB2312" || key == "GBK" || key == "GB18030" || key == "EUCCN" || key == "CP936";
}
