#pragma once

// Text in the code page of the file functions (the ANSI code page, or the OEM one when the
// process switched its file functions to it).

#include <string>
#include <string_view>

namespace mvb::platform {

// True when the file functions take text in the ANSI code page (AreFileApisANSI). Always so
// on Linux, where paths are bytes in the locale's character set.
bool FileApisAreAnsi();

// UTF-16 text in the file functions' code page. A character the code page lacks becomes the
// code page's default character ('?'); an unpaired surrogate becomes U+FFFD's form. On Linux
// the code page is UTF-8.
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace mvb::platform
