/*
 * Copies the C library's message, whose buffer a later call may overwrite.
 */
#include "base/system_error.h"

#include <cstring>

std::string SystemErrorText(int code) {
    return std::strerror(code);
}
