/*
 * Reads at an explicit offset by calling NtReadFile directly, and turns its native status into a
 * bool and a Win32 error code.
 */
#include "base/read_file_at.h"

#include <windows.h>

#include <winternl.h>

// In ntdll, declared by the driver kit's headers, which do not mix with <winternl.h>.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length,
                                     PLARGE_INTEGER offset, PULONG key);

namespace {

constexpr auto kEndOfFile = static_cast<NTSTATUS>(0xC0000011); // STATUS_END_OF_FILE

} // namespace

bool ReadFileAt(void* handle, std::uint64_t offset, void* buffer, unsigned long count, unsigned long& read) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ::NtReadFile(handle, nullptr, nullptr, nullptr, &io, buffer, count, &at, nullptr);
    // Set before the status is looked at, so that both the end of the file and a failure leave a
    // count of 0; only the return value tells them apart.
    read = 0;
    if (status == kEndOfFile) return true;
    if (!NT_SUCCESS(status)) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return false;
    }
    read = static_cast<unsigned long>(io.Information);
    return true;
}
