#include "win/errores.h"

#include <cerrno>

namespace win {

DWORD error_from_errno(int e) {
  switch (e) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtect;
    case EEXIST:
      return kErrorAlreadyExists;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kErrorDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case ELOOP:
      return kErrorCantResolveFilename;
    case EBUSY:
      return kErrorBusy;
    case ETXTBSY:
      return kErrorSharingViolation;
    case EAGAIN:
      return kErrorLockViolation;
    case ENOTSUP:
      return kErrorNotSupported;
    case ENOSYS:
      return kErrorInvalidFunction;
    case EPIPE:
      return kErrorBrokenPipe;
    case ETIMEDOUT:
      return kErrorTimeout;
    case EINTR:
    case ECANCELED:
      return kErrorOperationAborted;
    case EFBIG:
      return kErrorFileTooLarge;
    case EIO:
      return kErrorIoDevice;
    case ENXIO:
    case ENODEV:
      return kErrorDevNotExist;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return kErrorNotReady;
#endif
    case EILSEQ:
      return kErrorInvalidName;
    case EMLINK:
      return kErrorTooManyLinks;
    case ERANGE:
      return kErrorInsufficientBuffer;
    default:
      return kErrorGenFailure;
  }
}

namespace {

const char* message_of(DWORD code) {
  switch (code) {
    case kErrorSuccess:
      return "The operation completed successfully.";
    case kErrorInvalidFunction:
      return "Incorrect function.";
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles:
      return "The system cannot open the file.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case kErrorInvalidDrive:
      return "The system cannot find the drive specified.";
    case kErrorNotSameDevice:
      return "The system cannot move the file to a different disk drive.";
    case kErrorNoMoreFiles:
      return "There are no more files.";
    case kErrorWriteProtect:
      return "The media is write protected.";
    case kErrorNotReady:
      return "The device is not ready.";
    case kErrorCrc:
      return "Data error (cyclic redundancy check).";
    case kErrorSectorNotFound:
      return "The drive cannot find the sector requested.";
    case kErrorWriteFault:
      return "The system cannot write to the specified device.";
    case kErrorReadFault:
      return "The system cannot read from the specified device.";
    case kErrorGenFailure:
      return "A device attached to the system is not functioning.";
    case kErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case kErrorLockViolation:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case kErrorHandleEof:
      return "Reached the end of the file.";
    case kErrorHandleDiskFull:
      return "The disk is full.";
    case kErrorNotSupported:
      return "The request is not supported.";
    case kErrorDevNotExist:
      return "The specified network resource or device is no longer available.";
    case kErrorFileExists:
      return "The file exists.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorBrokenPipe:
      return "The pipe has been ended.";
    case 233:  // ERROR_PIPE_NOT_CONNECTED
      return "No process is on the other end of the pipe.";
    case kErrorDiskFull:
      return "There is not enough space on the disk.";
    case kErrorInsufficientBuffer:
      return "The data area passed to a system call is too small.";
    case kErrorInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorDirNotEmpty:
      return "The directory is not empty.";
    case kErrorBusy:
      return "The requested resource is in use.";
    case kErrorAlreadyExists:
      return "Cannot create a file when that file already exists.";
    case kErrorEnvvarNotFound:
      return "The system could not find the environment option that was entered.";
    case kErrorFilenameExcedRange:
      return "The filename or extension is too long.";
    case kErrorFileTooLarge:
      return "The file size exceeds the limit allowed and cannot be saved.";
    case kErrorMoreData:
      return "More data is available.";
    case kWaitTimeout:
      return "The wait operation timed out.";
    case kErrorDirectory:
      return "The directory name is invalid.";
    case kErrorPipeConnected:
      return "There is a process on other end of the pipe.";
    case kErrorStoppedOnSymlink:
      return "The create operation stopped after reaching a symbolic link.";
    case kErrorFileInvalid:
      return "The volume for a file has been externally altered so that the opened file is no longer valid.";
    case kErrorOperationAborted:
      return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case kErrorIoPending:
      return "Overlapped I/O operation is in progress.";
    case kErrorIoIncomplete:
      return "Overlapped I/O event is not in a signaled state.";
    case kErrorNotFound:
      return "Element not found.";
    case kErrorIoDevice:
      return "The request could not be performed because of an I/O device error.";
    case kErrorTooManyLinks:
      return "An attempt was made to create more links on a file than the file system supports.";
    case kErrorJournalDeleteInProgress:
      return "The volume change journal is being deleted.";
    case kErrorJournalNotActive:
      return "The volume change journal is not active.";
    case kErrorJournalEntryDeleted:
      return "The journal entry has been deleted from the journal.";
    case kErrorFileCorrupt:
      return "The file or directory is corrupted and unreadable.";
    case kErrorCancelled:
      return "The operation was canceled by the user.";
    case kErrorNoSystemResources:
      return "Insufficient system resources exist to complete the requested service.";
    case kErrorTimeout:
      return "This operation returned because the timeout period expired.";
    case kErrorInvalidUserBuffer:
      return "The supplied user buffer is not valid for the requested operation.";
    case kErrorCantAccessFile:
      return "The file cannot be accessed by the system.";
    case kErrorCantResolveFilename:
      return "The name of the file cannot be resolved by the system.";
    case kErrorNotAReparsePoint:
      return "The file or directory is not a reparse point.";
    case kErrorFileOffline:
      return "The file is currently not available for use on this computer.";
    default:
      return nullptr;
  }
}

}  // namespace

std::string format_os_error(DWORD code) {
  const char* m = message_of(code);
  std::string texto = m ? m : "Unknown error";
  return texto + " (os error " + std::to_string(code) + ")";
}

}  // namespace win
