#pragma once
// Windows error codes, as the code above the layer expects them from the
// system calls it makes. The layer maps the host's errno values onto these.
#include <cstdint>
#include <string>

namespace win {

using DWORD = std::uint32_t;

inline constexpr DWORD kErrorSuccess = 0;
inline constexpr DWORD kErrorInvalidFunction = 1;
inline constexpr DWORD kErrorFileNotFound = 2;
inline constexpr DWORD kErrorPathNotFound = 3;
inline constexpr DWORD kErrorTooManyOpenFiles = 4;
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorNotEnoughMemory = 8;
inline constexpr DWORD kErrorInvalidDrive = 15;
inline constexpr DWORD kErrorNotSameDevice = 17;
inline constexpr DWORD kErrorNoMoreFiles = 18;
inline constexpr DWORD kErrorWriteProtect = 19;
inline constexpr DWORD kErrorNotReady = 21;
inline constexpr DWORD kErrorCrc = 23;
inline constexpr DWORD kErrorSectorNotFound = 27;
inline constexpr DWORD kErrorWriteFault = 29;
inline constexpr DWORD kErrorReadFault = 30;
inline constexpr DWORD kErrorGenFailure = 31;
inline constexpr DWORD kErrorSharingViolation = 32;
inline constexpr DWORD kErrorLockViolation = 33;
inline constexpr DWORD kErrorHandleEof = 38;
inline constexpr DWORD kErrorHandleDiskFull = 39;
inline constexpr DWORD kErrorDevNotExist = 55;
inline constexpr DWORD kErrorNotSupported = 50;
inline constexpr DWORD kErrorFileExists = 80;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorBrokenPipe = 109;
inline constexpr DWORD kErrorDiskFull = 112;
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorInvalidName = 123;
inline constexpr DWORD kErrorDirNotEmpty = 145;
inline constexpr DWORD kErrorFilenameExcedRange = 206;
inline constexpr DWORD kErrorFileTooLarge = 223;
inline constexpr DWORD kErrorBusy = 170;
inline constexpr DWORD kErrorAlreadyExists = 183;
inline constexpr DWORD kErrorEnvvarNotFound = 203;
inline constexpr DWORD kErrorMoreData = 234;
inline constexpr DWORD kWaitTimeout = 258;
inline constexpr DWORD kErrorDirectory = 267;
inline constexpr DWORD kErrorPipeConnected = 535;
inline constexpr DWORD kErrorStoppedOnSymlink = 681;
inline constexpr DWORD kErrorOperationAborted = 995;
inline constexpr DWORD kErrorIoIncomplete = 996;
inline constexpr DWORD kErrorIoPending = 997;
inline constexpr DWORD kErrorFileInvalid = 1006;
inline constexpr DWORD kErrorIoDevice = 1117;
inline constexpr DWORD kErrorTooManyLinks = 1142;
inline constexpr DWORD kErrorCantAccessFile = 1920;
inline constexpr DWORD kErrorCantResolveFilename = 1921;
inline constexpr DWORD kErrorCancelled = 1223;
inline constexpr DWORD kErrorNotFound = 1168;
inline constexpr DWORD kErrorNoSystemResources = 1450;
inline constexpr DWORD kErrorTimeout = 1460;
inline constexpr DWORD kErrorInvalidUserBuffer = 1784;
inline constexpr DWORD kErrorNotAReparsePoint = 4390;
inline constexpr DWORD kErrorFileOffline = 4350;
inline constexpr DWORD kErrorFileCorrupt = 1392;
inline constexpr DWORD kErrorJournalDeleteInProgress = 1178;
inline constexpr DWORD kErrorJournalNotActive = 1179;
inline constexpr DWORD kErrorJournalEntryDeleted = 1181;

// errno of the host to the Windows code a caller would have seen.
DWORD error_from_errno(int errnum);

// The system's message for a code, as a Windows program prints an OS error:
// "Access is denied. (os error 5)".
std::string format_os_error(DWORD code);

}  // namespace win
