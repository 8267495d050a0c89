// Whether a name opened inside a folder held open is a link or junction (or leads elsewhere through one),
// on Windows and under Wine alike.
#pragma once

#include <windows.h>

#include <string>

// True when `opened`, opened as `name` inside `folder` (and known by the full path `fullPath`), is not
// the plain file or folder of that name: a reparse point (Windows shows it on the handle, which
// FILE_OPEN_REPARSE_POINT opened itself), or a link Wine followed: Wine opens what a link names whatever
// the flags, shows a link to a folder only to a query by path and a link to a file to no query at all,
// but the handle's final path is then the place the link leads to, not the folder's path and the name.
// Also true when the system cannot tell: a name that cannot be vouched for is left alone.
bool IsLinkInPlace(HANDLE folder, HANDLE opened, const std::wstring& name, const std::wstring& fullPath);
