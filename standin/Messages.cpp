#include "Messages.h"

#include <cerrno>

#include "Text.h"

namespace standin {

std::u16string OsErrorText(int errnum, OsObject object) {
  int code = 31;
  std::u16string_view text = u"A device attached to the system is not functioning.";
  switch (errnum) {
    case ENOENT:
      if (object == OsObject::kFile) {
        code = 2;
        text = u"The system cannot find the file specified.";
      } else {
        code = 3;
        text = u"The system cannot find the path specified.";
      }
      break;
    case ENOTDIR:
      code = 3;
      text = u"The system cannot find the path specified.";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      code = 5;
      text = u"Access is denied.";
      break;
    case EEXIST:
      code = 80;
      text = u"The file exists.";
      break;
    case ENOSPC:
    case EDQUOT:
      code = 112;
      text = u"There is not enough space on the disk.";
      break;
    case ENAMETOOLONG:
      code = 206;
      text = u"The filename or extension is too long.";
      break;
    case EIO:
      code = 1117;
      text = u"The request could not be performed because of an I/O device error.";
      break;
    default:
      break;
  }
  return U16(std::to_string(code)) + u"(" + std::u16string(text) + u")";
}

namespace msg {

SqlError Error(int number, int severity, int state, std::u16string text) {
  return SqlError{number, static_cast<uint8_t>(severity), static_cast<uint8_t>(state),
                  std::move(text), 1};
}

SqlError DatabaseDoesNotExist(std::u16string_view name) {
  return Error(911, 16, 1,
               u"Database '" + std::u16string(name) +
                   u"' does not exist. Make sure that the name is entered correctly.");
}

SqlError TerminatingAbnormally(std::u16string_view operation) {
  return Error(3013, 16, 1, std::u16string(operation) + u" is terminating abnormally.");
}

SqlError CannotOpenBackupDevice(std::u16string_view device, int errnum, DeviceAccess access) {
  const bool create = access == DeviceAccess::kCreate;
  return Error(3201, 16, create ? 1 : 2,
               u"Cannot open backup device '" + std::u16string(device) +
                   u"'. Operating system error " +
                   OsErrorText(errnum, create ? OsObject::kPath : OsObject::kFile) + u".");
}

SqlError MediaIncorrectlyFormed(std::u16string_view device) {
  return Error(3241, 16, 0,
               u"The media family on device '" + std::u16string(device) +
                   u"' is incorrectly formed. SQL Server cannot process this media family.");
}

SqlError BackupAborted() {
  return Error(3204, 16, 1, u"The backup or restore was aborted.");
}

}  // namespace msg
}  // namespace standin
