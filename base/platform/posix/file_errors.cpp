#include "base/platform/file_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/file.h"

namespace mvb::platform {

namespace {

// True when the folder that would hold `path` is missing (or is not a folder).
bool FolderOfPathMissing(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    std::string folder(path);
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
        return false;  // in the current folder, which exists
    }
    folder.resize(slash == 0 ? 1 : slash);
    struct stat info {};
    return stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

}  // namespace

std::uint32_t WindowsFileError(int error, FileOperation operation, const char* path) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return FolderOfPathMissing(path) ? kErrorPathNotFound : kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:  // a folder cannot be opened as a file
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EEXIST:
            return kErrorAlreadyExists;
        case EROFS:
            return kErrorWriteProtect;
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV:
            return kErrorNotReady;
        case EWOULDBLOCK:
        case ETXTBSY:
            return kErrorSharingViolation;
        case EIO:
            return operation == FileOperation::kWrite ? kErrorWriteFault : kErrorReadFault;
        case ESPIPE:
            return 25;  // seek error
        case EINVAL:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return 112;  // disk full
        case EFBIG:
            return 223;  // file too large
        case ENAMETOOLONG:
            return 206;  // file name too long
        case ELOOP:
            return 1921;  // name cannot be resolved
        case EBUSY:
            return 170;  // busy
        default:
            return kUnmappedErrnoFlag | static_cast<std::uint32_t>(error);
    }
}

}  // namespace mvb::platform
