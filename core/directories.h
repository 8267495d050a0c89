#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

// Raised when a folder path cannot even be climbed (an empty path or an empty parent).
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when a folder exists at the path; a link counts when its target folder exists.
bool DirectoryExists(const std::wstring& path);

// Creates the folder and every missing parent, climbing from the path to its parent folder by folder.
// Reports success as its result; raises EInOutError only for an empty path, which a relative path whose
// first folder is missing (and three or more characters long) reaches while climbing.
bool ForceDirectories(std::wstring path);

// The same, each folder it creates getting security (CreateDirectoryW's): what it grants, and to whom.
bool ForceDirectories(std::wstring path, SECURITY_ATTRIBUTES* security);
