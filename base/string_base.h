#pragma once

// The base library's text types.
//
// StringBase<char> holds 8-bit text in the process's ANSI code page (UTF-8 on Linux, the
// system's ANSI code page on Windows); StringBase<wchar_t> holds UTF-16 text, one UTF-16 code
// unit per wchar_t element, so that lengths and counts are those of the Windows wide-character
// functions. FileString is a StringBase<char> that holds a file or folder path with either
// separator and knows the path operations that file messages and the file layer need.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/startup.h"

namespace mvb {

// The standard string of its character type with a virtual destructor. Every standard
// operation applies; the additions below accept null pointers where the standard ones
// would have undefined behaviour.
template <typename T>
class StringBase : public std::basic_string<T> {
  public:
    using Base = std::basic_string<T>;
    using Base::Base;

    StringBase() = default;
    StringBase(const StringBase&) = default;
    StringBase(StringBase&&) noexcept = default;
    StringBase(const Base& text) : Base(text) {}  // NOLINT: implicit by design
    StringBase(Base&& text) noexcept : Base(std::move(text)) {}
    // A null pointer gives the empty text.
    StringBase(const T* text) : Base() { Assign(text); }  // NOLINT: implicit by design
    // Takes `length` characters; a null pointer gives the empty text.
    StringBase(const T* text, std::size_t length) : Base() { Assign(text, length); }
    virtual ~StringBase() = default;

    StringBase& operator=(const StringBase& other) {
        Assign(other);
        return *this;
    }
    StringBase& operator=(StringBase&&) noexcept = default;
    StringBase& operator=(const T* text) { return Assign(text); }
    StringBase& operator=(const Base& text) {
        Base::assign(text);
        return *this;
    }

    // Zero-terminated text; null gives the empty text.
    StringBase& Assign(const T* text) {
        if (text == nullptr) {
            Base::clear();
        } else {
            Base::assign(text);
        }
        return *this;
    }
    // `length` characters of `text`; a null pointer gives the empty text.
    StringBase& Assign(const T* text, std::size_t length) {
        if (text == nullptr || length == 0) {
            Base::clear();
        } else {
            Base::assign(text, length);
        }
        return *this;
    }
    // No effect when `other` is this object.
    StringBase& Assign(const StringBase& other) {
        if (&other != this) {
            Base::assign(other);
        }
        return *this;
    }

    // A new text made of *first followed by *second; a null pointer counts as empty.
    static StringBase Concat(const StringBase* first, const StringBase* second) {
        StringBase result;
        const std::size_t size = (first ? first->size() : 0) + (second ? second->size() : 0);
        result.reserve(size);
        if (first != nullptr) {
            result.Base::append(*first);
        }
        if (second != nullptr) {
            result.Base::append(*second);
        }
        return result;
    }

    // Appends the decimal form of `number`, without leading zeros or sign.
    StringBase& AppendNumber(std::uint32_t number) {
        T digits[10];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<T>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) {
            Base::push_back(digits[--count]);
        }
        return *this;
    }
};

extern template class StringBase<char>;
extern template class StringBase<wchar_t>;

// The process-wide empty text, for operations that return an empty text by reference.
const StringBase<char>& EmptyText();

// The text that Format fills: a StringBase<char> with one owned character buffer (empty
// unless a caller asks for one with Buffer), released with the object.
class StringOld : public StringBase<char> {
  public:
    using StringBase<char>::StringBase;
    StringOld() = default;
    StringOld(const StringOld& other) : StringBase<char>(other) {}
    StringOld& operator=(const StringOld& other) {
        Assign(other);
        return *this;
    }
    ~StringOld() override = default;

    // A zero-filled buffer of `size` characters owned by this object; it replaces any earlier
    // buffer. size 0 releases the buffer and returns null.
    char* Buffer(std::size_t size);
    char* GetBuffer() const { return buffer_.get(); }

  private:
    std::unique_ptr<char[]> buffer_;
};

class FileString;

// Reads and switches the process's current folder for FileString. The display form of a
// path depends on it; tests substitute their own to reproduce Windows drives on Linux.
class CurrentFolderAccess {
  public:
    virtual ~CurrentFolderAccess() = default;
    // The current folder, or an empty text when it cannot be read.
    virtual StringBase<char> GetCurrentFolder() = 0;
    // Makes `folder` the current folder ("D:" selects drive D's current folder on Windows).
    // Returns false and changes nothing when that fails.
    virtual bool SetCurrentFolder(const char* folder) = 0;
};

// The access FileString uses: the process's own unless a test installed another.
CurrentFolderAccess& GetCurrentFolderAccess();
// Installs `access` (null restores the process's own) and returns the previous one.
CurrentFolderAccess* SetCurrentFolderAccess(CurrentFolderAccess* access);

// A path held as text. The two path separators are the backslash and the slash.
class FileString : public StringBase<char> {
  public:
    using StringBase<char>::StringBase;
    FileString() = default;
    FileString(const FileString&) = default;
    FileString(FileString&&) noexcept = default;
    FileString(const StringBase<char>& text) : StringBase<char>(text) {}  // NOLINT
    FileString& operator=(const FileString& other) {
        Assign(other);
        return *this;
    }
    FileString& operator=(FileString&&) noexcept = default;
    FileString& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    // The separator text "\\/" (backslash first).
    static const StringBase<char>& Separators();

    // Display flags: kRelative shows the path relative to the current folder of its drive
    // and an empty path as "<none>"; kNoQuotes never encloses the result in double quotes
    // (otherwise a path with a blank is quoted).
    static constexpr unsigned kRelative = 1;
    static constexpr unsigned kNoQuotes = 2;

    // The display form of the path shown in messages. maxLength 0 means no limit; otherwise
    // leading folders are replaced by "\..." while the rest is longer than maxLength. The
    // result may be longer than the path (quotes, marker).
    StringBase<char> GetDisplayName(std::size_t maxLength, unsigned flags) const;
    StringBase<char> GetDisplayName(std::size_t maxLength, unsigned flags,
                                    CurrentFolderAccess& folders) const;

    // The part after the last separator (the whole text without one); without its
    // extension unless keepExtension.
    FileString GetFileName(bool keepExtension) const;
    // Cuts the text at its last "." unless a separator stands at or after that position.
    void RemoveExtension();
    // "C:" for a text whose second character is ':'; "\\srv" for "\\srv\share..."; else
    // empty (also for "\\srv" without a further backslash).
    StringBase<char> GetDrive() const;
    // True when the path names an existing object that is not a folder.
    bool IsFile() const;
    // The current folder, empty when it cannot be read.
    static FileString GetCurrentFolder();
    // Replaces the text by its full path; an empty text becomes the current folder. On
    // failure the text becomes empty.
    void MakeFullPath();
    // Compares both texts upper-cased (ASCII letters), byte by byte; a text that is a
    // prefix of the other sorts first. Returns negative, zero or positive.
    static int CompareNoCase(std::string_view first, std::string_view second);
    // The full path of the host process's executable.
    static FileString GetProgramPath();
};

// A byte buffer that always ends with one zero byte not counted in its size.
class Utf8 {
  public:
    Utf8() = default;
    // The bytes up to the first zero byte or `length`, whichever comes first; a null pointer
    // or a zero length gives an empty buffer.
    Utf8(const char* bytes, std::size_t length);
    explicit Utf8(std::string_view bytes) : Utf8(bytes.data(), bytes.size()) {}

    std::size_t size() const { return bytes_.size() - 1; }
    const char* data() const { return bytes_.data(); }
    std::string_view view() const { return {bytes_.data(), size()}; }

  private:
    std::vector<char> bytes_ = std::vector<char>(1, '\0');
};

// Converts UTF-8 into one of the library's text types. Instantiated for
// <Utf8, StringBase<wchar_t>> (UTF-16) and <Utf8, StringBase<char>> (ANSI code page); each is
// a process-wide Singleton created on first use. Invalid UTF-8 sequences become U+FFFD (in
// ANSI text: the code page's form of it).
template <typename Source, typename Target>
class Utf8Conversion : public Singleton {
  public:
    static Utf8Conversion* GetInstance();
    ~Utf8Conversion() override;

    // Clears `result`, converts `source` into it and returns the number of characters
    // produced (0 for an empty source or on failure, leaving `result` empty).
    std::size_t Convert(const Source& source, Target& result) const;

  private:
    Utf8Conversion() = default;
    static Utf8Conversion* instance_;
};

extern template class Utf8Conversion<Utf8, StringBase<char>>;
extern template class Utf8Conversion<Utf8, StringBase<wchar_t>>;

}  // namespace mvb
