#include "SystemErrorText.h"

#include <cstring>
#include <locale.h>

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString CLocaleSystemErrorText(int error) {
    // Made once and never freed, for every thread; the C locale is built into the C library, so
    // making it cannot fail.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return QString::fromLatin1(strerror_l(error, c));
}
