/*
 * Issues the positioned write as a single NtWriteFile call with no event, APC or key, and turns a
 * failing NTSTATUS into the Win32 code that GetLastError() gives.
 */
#include "base/write_file_at.h"

#include <windows.h>

#include <winternl.h>

// In ntdll, declared by the driver kit's headers, which do not mix with <winternl.h>.
extern "C" NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                      PIO_STATUS_BLOCK status, PVOID buffer, ULONG length,
                                      PLARGE_INTEGER offset, PULONG key);

bool WriteFileAt(void* handle, std::uint64_t offset, const void* buffer, unsigned long count,
                 unsigned long& written) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtWriteFile(handle, nullptr, nullptr, nullptr, &io, const_cast<void*>(buffer), count, &at, nullptr);
    // Cleared before the status is checked, so a failed call reports 0 bytes and not the caller's
    // old value.
    written = 0;
    if (!NT_SUCCESS(status)) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return false;
    }
    written = static_cast<unsigned long>(io.Information);
    return true;
}
