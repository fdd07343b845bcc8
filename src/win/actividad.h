#pragma once
// What a live activity view reads: a disk's cumulative counters
// (IOCTL_DISK_PERFORMANCE), the processor's times (GetSystemTimes) and the
// process table with I/O and CPU counters (NtQuerySystemInformation's
// SystemProcessInformation). On Linux: /proc/diskstats, /proc/stat and
// /proc/[pid]/{stat,comm,io}.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/errores.h"

namespace win {

inline constexpr DWORD kIoctlDiskPerformance = 0x00070020;
inline constexpr std::size_t kDiskPerformanceSize = 88;

// DISK_PERFORMANCE of the block device major:minor, 88 bytes; nothing when
// /proc/diskstats has no line for it.
std::optional<std::string> disk_performance_of_device(unsigned major, unsigned minor);

// 100 ns units; kernel includes idle, as Windows counts it.
bool GetSystemTimes(std::uint64_t& idle, std::uint64_t& kernel, std::uint64_t& user);

inline constexpr std::uint32_t kSystemProcessInformation = 5;
inline constexpr DWORD kStatusSuccess = 0;
inline constexpr DWORD kStatusInfoLengthMismatch = 0xC0000004;
inline constexpr DWORD kStatusInvalidInfoClass = 0xC0000003;
inline constexpr std::size_t kProcessEntrySize = 256;
// SYSTEM_PROCESS_INFORMATION offsets of the members read above the layer.
inline constexpr std::size_t kSpiNextEntryOffset = 0;
inline constexpr std::size_t kSpiUserTime = 40;
inline constexpr std::size_t kSpiKernelTime = 48;
inline constexpr std::size_t kSpiImageNameLength = 56;
inline constexpr std::size_t kSpiImageNameBuffer = 64;
inline constexpr std::size_t kSpiUniqueProcessId = 80;
inline constexpr std::size_t kSpiInheritedFromUniqueProcessId = 88;
inline constexpr std::size_t kSpiReadTransferCount = 232;
inline constexpr std::size_t kSpiWriteTransferCount = 240;

// The whole table in `buffer` (entries of 256 bytes, each followed by its
// UTF-16 image name, linked by next-entry offsets); STATUS_INFO_LENGTH_MISMATCH
// with the size it needs in `devuelto` when it does not fit. The name's
// Buffer member is the address of the name inside `buffer`. Read and write
// transfer counts are read_bytes and write_bytes (what reached the storage,
// direct and io_uring I/O included); a process whose counters cannot be
// read (another user's) is left out.
DWORD NtQuerySystemInformation(std::uint32_t clase, void* buffer, std::uint32_t tam, std::uint32_t* devuelto);

}  // namespace win
