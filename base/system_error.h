#pragma once

#include <string>

// The system's text for an error code (errno on POSIX; a Windows error or HRESULT on Windows), in UTF-8
// without the line break the system ends it with; "System error N" (an HRESULT in hexadecimal) when the
// system has no text for it.
std::string SystemErrorText(int code);
