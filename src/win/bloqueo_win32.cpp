#include "win/interno_win32.h"

#include "win/interno.h"

namespace win::interno {

// A lock belongs to the handle, so two handles of one process exclude each
// other as two processes do.
DWORD lock_first_byte(int descriptor, bool exclusivo, bool esperar) {
  ::OVERLAPPED o{};
  const ::DWORD banderas = (exclusivo ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (esperar ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(w32::de_descriptor(descriptor), banderas, 0, 1, 0, &o)) return kErrorSuccess;
  const DWORD e = w32::ultimo_error();
  return e == ERROR_IO_PENDING ? kErrorLockViolation : e;
}

void unlock_first_byte(int descriptor) {
  ::OVERLAPPED o{};
  ::UnlockFileEx(w32::de_descriptor(descriptor), 0, 1, 0, &o);
}

}  // namespace win::interno
