#include "base/file.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "base/platform/file_impl.h"
#include "base/platform/folders.h"

namespace mvb {

namespace {

// Several system errors may share one code, as 32 and 33 do. Code 0 must not be used in an entry,
// because Lookup returns it for no match.
struct ErrorCodeEntry {
    std::uint64_t systemError;
    std::int64_t code;
};

// File errors: their messages name the file.
constexpr ErrorCodeEntry kFileErrors[] = {
    {2, 1001},     // file not found
    {3, 1002},     // path not found
    {4, 1012},     // too many open files
    {5, 1013},     // access denied
    {8, 1014},     // not enough memory
    {32, 1022},    // sharing violation
    {33, 1022},    // lock violation
    {6009, 1010},  // file read-only
    {183, 1029},   // already exists
    {206, 1023},   // name too long (an existing file is not "not found")
};

// Drive errors: their messages name the drive.
constexpr ErrorCodeEntry kDriveErrors[] = {
    {15, 1015},  // invalid drive
    {19, 1017},  // write protect
    {20, 1015},  // bad unit
    {21, 1018},  // not ready
    {23, 1009},  // CRC error
    {25, 1019},  // seek error
    {26, 1020},  // not a DOS disk
    {27, 1019},  // sector not found
    {29, 1010},  // write fault
    {30, 1009},  // read fault
    {31, 1015},  // general failure
    {34, 1021},  // wrong disk
};

template <std::size_t N>
std::int64_t Lookup(const ErrorCodeEntry (&table)[N], std::uint64_t systemError) {
    for (const ErrorCodeEntry& entry : table) {
        if (entry.systemError == systemError) {
            return entry.code;
        }
    }
    return 0;
}

std::unique_ptr<FileImpl> NewPlatformFileImpl() {
    return std::make_unique<SystemFileImpl>();
}

// Atomic, so the factory can be swapped while other threads open files; only later opens see the
// change.
std::atomic<FileImplFactory> g_factory{nullptr};

std::unique_ptr<FileImpl> NewFileImpl() {
    // Loaded once, so the null test and the call use the same pointer.
    const FileImplFactory factory = g_factory.load();
    return factory != nullptr ? factory() : NewPlatformFileImpl();
}

constexpr std::size_t kZeroBlockSize = 61440;

}  // namespace

std::int64_t FileErrorCode(std::uint64_t systemError, bool* drivePart) {
    if (drivePart != nullptr) {
        *drivePart = false;
    }
    if (const std::int64_t code = Lookup(kFileErrors, systemError); code != 0) {
        return code;
    }
    const std::int64_t code = Lookup(kDriveErrors, systemError);
    if (code != 0 && drivePart != nullptr) {
        *drivePart = true;
    }
    return code;
}

FileImplFactory SetFileImplFactory(FileImplFactory factory) {
    return g_factory.exchange(factory);
}

FileImpl::~FileImpl() = default;

// Error 32 gives 1022 with the file's display name, error 21 gives 1018 with the drive, and error
// 87, which is in neither table, gives defaultCode with the display name.
void FileImpl::RaiseSystemError(std::uint64_t systemError, std::int64_t defaultCode) const {
    StringBase<char> text = path_.GetDisplayName(0, FileString::kRelative);
    bool drivePart = false;
    std::int64_t code = FileErrorCode(systemError, &drivePart);
    if (code == 0) {
        code = defaultCode;
    } else if (drivePart) {
        text = path_.GetDrive();
    }
    throw FileException(code, path_, systemError, text);
}

File::~File() = default;

// The system error stays 0 here, so Wipe cannot take such a failure for a missing file.
void File::RaiseOwn(std::int64_t code) const {
    throw FileException(code, name_);
}

void File::Release() {
    if (impl_ != nullptr && impl_->IsOpen()) {
        Close();
    }
}

void File::Write(const void* buffer, std::size_t length) {
    if (impl_ == nullptr) {
        RaiseOwn(1010);
    }
    try {
        impl_->Write(buffer, length);
    } catch (const FileException& error) {
        // Rethrown to show the name given to this File instead of the full path held by the
        // implementation; code and system error are kept.
        throw FileException(error, name_, error.GetSystemError());
    }
}

void File::Rewind() {
    Seek(0);
}

void File::SeekEnd() {
    if (impl_ == nullptr) {
        RaiseOwn(1009);
    }
    impl_->SeekEnd();
}

// An open file stays open under its old path; only later opens and error messages use the new
// name.
void File::SetName(const char* name) {
    name_.Assign(name);
}

const FileString& File::GetName() const {
    if (name_.empty()) {
        RaiseOwn(1016);
    }
    return name_;
}

bool File::Wipe() {
    try {
        Open(kFileRead | kFileWrite | kFileOpenExisting);
    } catch (const FileException& error) {
        if (error.GetSystemError() == kErrorFileNotFound) {
            return false;
        }
        throw;
    }
    WriteZeros(GetSize());
    // The zeros must reach the disk before the file is emptied, or the old contents stay.
    impl_->Flush();
    // Truncate cuts at the current position, which is the end after the zeros, so without the
    // rewind nothing would be removed.
    Rewind();
    Truncate();
    Close();
    return true;
}

void File::Open(std::uint32_t mode) {
    if (impl_ != nullptr) {
        Close();
    }
    std::unique_ptr<FileImpl> impl = NewFileImpl();
    if ((mode & kFileMustExist) != 0 && !name_.IsFile()) {
        // A name the system refuses as too long may well name a file: it is not "not found".
        if (platform::ExaminePath(name_).kind == platform::PathKind::kNameTooLong) {
            throw FileException(1023, name_, kErrorNameTooLong);
        }
        RaiseOwn(1001);
    }
    if ((mode & kFileMustNotExist) != 0 && name_.IsFile()) {
        RaiseOwn(1029);
    }
    if (name_.empty()) {
        RaiseOwn(1003);
    }
    try {
        impl->Open(name_, mode);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception&) {
        RaiseOwn(1003);
    }
    impl_ = std::move(impl);
}

std::size_t File::Read(void* buffer, std::size_t length, bool mustReadAll) {
    if (impl_ == nullptr) {
        RaiseOwn(1009);
    }
    std::size_t count = 0;
    try {
        count = impl_->Read(buffer, length);
    } catch (const FileException& error) {
        throw FileException(error, name_, error.GetSystemError());
    }
    // The bytes that were read are already in the buffer when this raises.
    if (mustReadAll && count < length) {
        RaiseOwn(1009);
    }
    return count;
}

std::uint64_t File::Tell() {
    return impl_ != nullptr ? impl_->Tell() : 0;
}

void File::Seek(std::uint64_t position) {
    if (impl_ == nullptr) {
        RaiseOwn(1009);
    }
    impl_->Seek(position);
}

std::uint64_t File::GetSize() {
    if (impl_ == nullptr) {
        RaiseOwn(1009);
    }
    return impl_->GetSize();
}

bool File::Truncate() {
    return impl_ != nullptr && impl_->Truncate();
}

void File::Close() {
    // The File is closed from here on, whatever the close reports.
    std::unique_ptr<FileImpl> impl = std::move(impl_);
    if (impl != nullptr) {
        impl->Close();
    }
}

void File::WriteZeros(std::uint64_t count) {
    if (count == 0) {
        return;
    }
    // The buffer is no larger than needed: 100000 zeros take one block of 61440 and one of 38560,
    // while 10 zeros allocate 10 bytes.
    const std::vector<char> zeros(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeroBlockSize)), 0);
    while (count > 0) {
        const std::size_t block =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        Write(zeros.data(), block);
        count -= block;
    }
}

bool File::Flush() {
    const bool openHere = impl_ == nullptr || !impl_->IsOpen();
    bool flushed = false;
    try {
        if (openHere) {
            // No share bit is given, so this open takes an exclusive lock and the flush returns
            // false while another open holds the file.
            Open(kFileMustExist | kFileRead | kFileWrite);
        }
        flushed = impl_->Flush();
    } catch (const std::exception&) {
        flushed = false;
    }
    if (openHere) {
        // Dropping the object instead of calling Close keeps a failing close from raising.
        impl_.reset();
    }
    return flushed;
}

}  // namespace mvb
