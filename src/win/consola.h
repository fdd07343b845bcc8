#pragma once
// The standard streams and the parent's console, in the shape of
// GetStdHandle / GetFileType / AttachConsole / CreateFileW("CONOUT$") /
// SetStdHandle. Here a standard handle is the host's descriptor 0, 1 or 2:
// null when it is closed; the parent's console is the controlling terminal.
// A terminal that is already the standard stream counts as a character
// device (FILE_TYPE_CHAR), so nothing needs attaching there.
#include <cstdint>

#include "win/resultado.h"

namespace win {

class Archivo;

inline constexpr DWORD kStdInputHandle = static_cast<DWORD>(-10);
inline constexpr DWORD kStdOutputHandle = static_cast<DWORD>(-11);
inline constexpr DWORD kStdErrorHandle = static_cast<DWORD>(-12);
inline constexpr DWORD kAttachParentProcess = static_cast<DWORD>(-1);

inline constexpr DWORD kFileTypeUnknown = 0;
inline constexpr DWORD kFileTypeDisk = 1;
inline constexpr DWORD kFileTypeChar = 2;
inline constexpr DWORD kFileTypePipe = 3;

using HANDLE = std::intptr_t;
inline constexpr HANDLE kNullHandle = 0;
inline constexpr HANDLE kInvalidHandleValue = -1;

// Null when the stream is closed; INVALID_HANDLE_VALUE for an unknown kind.
HANDLE GetStdHandle(DWORD cual);
// Disk for files and block devices, char for terminals and other character
// devices, pipe for pipes and sockets; unknown for anything else or a bad handle.
DWORD GetFileType(HANDLE h);
// The same for a file the layer opened.
DWORD GetFileType(const Archivo& a);
// True when the process has a console (a controlling terminal) to attach to.
bool AttachConsole(DWORD proceso);
// CreateFileW("CONOUT$", GENERIC_READ | GENERIC_WRITE, shared, OPEN_EXISTING).
// The handle stays open until the process ends.
Resultado<HANDLE> open_console_output();
// Makes h the given standard stream; what the C library writes there follows.
bool SetStdHandle(DWORD cual, HANDLE h);

}  // namespace win
