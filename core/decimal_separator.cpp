/*
 * Asks Windows for the separator and uses a full stop when none comes.
 */
#include "core/decimal_separator.h"

#include <windows.h>

wchar_t DecimalSeparator() {
    wchar_t separator[4] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) < 2) return L'.';
    return separator[0];
}
