// Opening one name inside a folder held open, on Windows: what the extraction creates with, and what the
// uninstaller removes with.
#pragma once

#include "install/zip/zip_fs.h"

#include <windows.h>

#include <winternl.h>

namespace zip {

inline constexpr auto kNameInvalid = static_cast<NTSTATUS>(0xC0000033); // STATUS_OBJECT_NAME_INVALID

// One name inside `folder`, opened by the native call that takes a folder handle: the name is looked up
// in that folder, not along a path whose folders could have been swapped for links meanwhile. The handle
// is for synchronous use and opens a reparse point itself (Windows; Wine follows links whatever the flags,
// so a caller that must not follow one also asks the name's attributes by its full path).
NTSTATUS OpenIn(HANDLE folder, const PathText& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, HANDLE* opened);

} // namespace zip
