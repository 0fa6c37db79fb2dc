#pragma once

// Names between the library and Windows. The library's texts are UTF-8; Windows' names are
// UTF-16 and may hold an unpaired surrogate, which the library writes as its 3-byte form
// (ED A0 80 to ED BF BF, as WTF-8 does), so that every name the system gives back reaches the
// system again as the same name. Every path goes to the system through the wide ("W")
// functions in the form SystemPath gives it; nothing in the library uses the 8-bit functions,
// which read a name in the ANSI code page and map what it lacks to look-alike characters.

#include <windows.h>

#include <string>
#include <string_view>

namespace mvb::platform::win32 {

// The UTF-16 form of text into wide; false (wide emptied) when text holds a byte sequence that
// is no UTF-8 character and no 3-byte surrogate: such a name names no file on Windows.
bool Utf8ToWide(std::string_view text, std::wstring& wide);
// The UTF-8 form of wide (an unpaired surrogate in its 3-byte form).
std::string WideToUtf8(std::wstring_view wide);

// The name to hand a W function for the library path `path`. A path of fewer than 248 UTF-16
// units (the shortest limit of the system's path functions) goes as it is. A longer one is
// made absolute and normalised (GetFullPathNameW) and gets the "\\?\" form ("\\?\UNC\" for
// "\\server\share"), in which the system takes names of any length; a path already in a
// device form ("\\?\", "\\.\", "\??\") goes as it is. A long path of more than 32767 units,
// or with a name of more than 255 in it, is refused: false with ERROR_FILENAME_EXCED_RANGE. False,
// with ERROR_NO_UNICODE_TRANSLATION as the thread's last error, when path is no UTF-8; false with
// the system's error when it cannot be made absolute.
bool SystemPath(std::string_view path, std::wstring& wide);

// The library form of a path the system gives back: the "\\?\" prefix taken away again
// ("\\?\UNC\server" back to "\\server"), then UTF-8.
std::string LibraryPath(std::wstring_view wide);

// The system's text for error (FormatMessageW, UTF-8) without its line end; empty when the
// system has none.
std::string SystemMessage(DWORD error);

}  // namespace mvb::platform::win32
