// The registration's own refusals, under one base so that a caller can catch the area whole. The shell
// link's failures keep the toolkit's classes (EOleSysError, EIntfCastError: desktop_shortcut.h), and the
// system's refusals travel as std::system_error with its error code.
#pragma once

#include "base/text.h"

#include <stdexcept>
#include <string>

class ERegistrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A link or junction where the registration was to write a file through the install folder held open:
// nothing is written through it, since what it names may lie anywhere.
class ELinkInPlace : public ERegistrationError {
public:
    explicit ELinkInPlace(const std::wstring& path)
        : ERegistrationError(Utf8(path).insert(0, 1, '"') +
                             "\" is a link or junction: nothing is written through it") {}
};
