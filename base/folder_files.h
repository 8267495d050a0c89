// Work on the names inside a folder held open, on Windows: each name is looked up in that folder, never
// along a path whose folders could have been swapped for links meanwhile. The extraction creates with
// these; the record, the uninstaller's removal and the registration open, check and delete with them.
#pragma once

#include "base/win32_owners.h"

#include <windows.h>

#include <winternl.h>

#include <string>
#include <string_view>

// The native calls' answers that callers tell apart (from ntstatus.h, which cannot stand beside windows.h).
inline constexpr auto kStatusNameInvalid = static_cast<NTSTATUS>(0xC0000033);      // OBJECT_NAME_INVALID
inline constexpr auto kStatusNameNotFound = static_cast<NTSTATUS>(0xC0000034);     // OBJECT_NAME_NOT_FOUND
inline constexpr auto kStatusNameCollision = static_cast<NTSTATUS>(0xC0000035);    // OBJECT_NAME_COLLISION
inline constexpr auto kStatusPathNotFound = static_cast<NTSTATUS>(0xC000003A);     // OBJECT_PATH_NOT_FOUND
inline constexpr auto kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043); // SHARING_VIOLATION
inline constexpr auto kStatusIsAFolder = static_cast<NTSTATUS>(0xC00000BA);        // FILE_IS_A_DIRECTORY
inline constexpr auto kStatusNotAFolder = static_cast<NTSTATUS>(0xC0000103);       // NOT_A_DIRECTORY

// The name, or a folder on its way, is not there.
bool IsMissing(NTSTATUS status);
// The system's error code (as GetLastError gives it) for a native status.
int ErrorCodeOf(NTSTATUS status);

// What OpenIn opened: the handle is valid when NT_SUCCESS(status).
struct OpenedIn {
    NTSTATUS status;
    UniqueHandle handle;
};

// What OpenIn may do besides: follow a link in the name's place rather than open the link itself, and give
// a name it creates an access list of its own rather than its folder's.
struct OpenInExtras {
    bool followLink = false;
    PSECURITY_DESCRIPTOR createWith = nullptr;
};

// One name inside `folder`, opened by the native call that takes a folder handle. The handle is for
// synchronous use and opens a reparse point itself unless `extras` say to follow it (Windows; Wine follows
// links whatever the flags, so a caller that must not follow one checks with IsLinkInPlace). `disposition`
// and `options` are the native call's (FILE_OPEN, FILE_OPEN_IF, FILE_DIRECTORY_FILE, ...).
OpenedIn OpenIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, const OpenInExtras& extras = {});

// The folder at `path`, held open for work on the names inside it. Invalid when it cannot be opened.
UniqueHandle OpenFolderForWork(const std::wstring& path);

// Attributes that mark a reparse point: a symbolic link or a junction.
bool IsReparsePoint(DWORD attributes);

// True when `opened`, opened as `name` inside `folder` (and known by the full path `fullPath`), is not
// the plain file or folder of that name: a reparse point (Windows shows it on the handle, which
// FILE_OPEN_REPARSE_POINT opened itself), or a link Wine followed: Wine opens what a link names whatever
// the flags, shows a link to a folder only to a query by path and a link to a file to no query at all,
// but the handle's final path is then the place the link leads to, not the folder's path and the name.
// Also true when the system cannot tell: a name that cannot be vouched for is left alone.
bool IsLinkInPlace(HANDLE folder, HANDLE opened, const std::wstring& name, const std::wstring& fullPath);

// Deletes the file or empty folder that `opened` holds (opened with DELETE, FILE_READ_ATTRIBUTES and, for
// a read-only file, FILE_WRITE_ATTRIBUTES) through its handle: whatever its name leads to by now, it is
// this one that goes, when the handle closes, which is at once. False, with the system's error code in
// GetLastError, when it stays.
bool DeleteByHandle(UniqueHandle opened);
