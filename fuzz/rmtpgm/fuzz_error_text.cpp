// Fuzz target: storing any text in the remote-programming error store and copying it out with
// any capacity.
//
// Input: one byte of capacity (0 to 255, and 256 for 0xFF so that the natives' own capacity is
// met), then the text (up to its first zero byte, as the store keeps C texts). The copy goes
// into a buffer of exactly that capacity, so that a write past it is caught. Oracle: the copy
// is zero-terminated inside the buffer, is a prefix of the text, holds the whole text when it
// fits, and never ends inside a UTF-8 sequence: it is cut only before a byte that starts a
// character.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/rmt_pgm.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t capacity = data[0] == 0xFF ? 256 : data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // up to the first zero byte
    zys::SetRmtPgmError(999, text.c_str());
    Check(zys::GetRmtPgmErrorText() == text, "the store changed the text");

    auto buffer = std::make_unique<char[]>(capacity == 0 ? 1 : capacity);
    const std::size_t n =
        zys::CopyRmtPgmErrorText(capacity == 0 ? nullptr : buffer.get(), capacity);
    if (capacity == 0) {
        Check(n == 0, "a copy into no buffer");
        return 0;
    }
    Check(n < capacity, "the copy fills the buffer without its zero");
    Check(buffer[n] == '\0', "the copy is not zero-terminated where it ends");
    Check(std::memcmp(buffer.get(), text.data(), n) == 0, "the copy is no prefix of the text");
    if (text.size() < capacity) {
        Check(n == text.size(), "a text that fits was cut");
    } else {
        // Cut before a byte that starts a character (not a continuation byte 10xxxxxx); a
        // text of nothing but continuation bytes gives the empty copy.
        Check((static_cast<unsigned char>(text[n]) & 0xC0) != 0x80 || n == 0,
              "the copy ends inside a UTF-8 sequence");
    }
    return 0;
}
