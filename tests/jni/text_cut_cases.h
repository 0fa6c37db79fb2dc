#pragma once

// The cases of the text cut every native makes when it copies a Java text into a fixed buffer:
// measured in bytes of modified UTF-8 and cut at a character boundary, a surrogate pair kept or
// left out whole, a text that fits never cut. The cases are built for a buffer that holds
// `limit` bytes of text (its size less the terminating zero), so each sits right at that
// native's own boundary.

#include <jni.h>

#include <string>
#include <vector>

namespace jnitest {

// U+00E9 and U+1F600 in modified UTF-8 (the latter as its two surrogates, D83D DE00).
inline const std::string kEAcuteUtf8 = "\xC3\xA9";
inline const std::string kGrinUtf8 = "\xED\xA0\xBD\xED\xB8\x80";
// U+1F600 in UTF-8: how a file name holds it.
inline const std::string kGrinFileName = "\xF0\x9F\x98\x80";

// What a native that takes the text as a file name passes on: the cut text, each surrogate pair
// of the cases in its UTF-8 form.
inline std::string AsFileName(std::string text) {
    for (std::size_t at = text.find(kGrinUtf8); at != std::string::npos;
         at = text.find(kGrinUtf8, at)) {
        text.replace(at, kGrinUtf8.size(), kGrinFileName);
    }
    return text;
}

struct TextCutCase {
    std::string name;
    std::u16string text;   // the Java string
    std::string expected;  // what the native passes on, modified UTF-8
    bool whole;            // the text fits: passed as the virtual machine encodes it
};

inline std::u16string Repeat16(char16_t c, std::size_t n) {
    return std::u16string(n, c);
}

// REQUIRES: limit >= 7.
inline std::vector<TextCutCase> TextCutCases(std::size_t limit) {
    const std::size_t l = limit;
    return {
        {"ASCII, longer", Repeat16(u'a', l + 3), std::string(l, 'a'), false},
        {"ASCII, exact fit", Repeat16(u'a', l), std::string(l, 'a'), true},
        {"e-acute across the boundary", Repeat16(u'a', l - 1) + u"\u00e9z", std::string(l - 1, 'a'),
         false},
        {"e-acute, exact fit", Repeat16(u'a', l - 2) + u"\u00e9",
         std::string(l - 2, 'a') + kEAcuteUtf8, true},
        {"surrogate pair cut between its halves", Repeat16(u'a', l - 4) + u"\U0001F600",
         std::string(l - 4, 'a'), false},
        {"surrogate pair cut inside its first half", Repeat16(u'a', l - 1) + u"\U0001F600",
         std::string(l - 1, 'a'), false},
        {"surrogate pair, exact fit", Repeat16(u'a', l - 6) + u"\U0001F600",
         std::string(l - 6, 'a') + kGrinUtf8, true},
        {"short text outside ASCII", u"\u00dcSB", "\xC3\x9CSB", true},
    };
}

inline jstring NewJavaString(JNIEnv* env, const std::u16string& text) {
    return env->NewString(reinterpret_cast<const jchar*>(text.data()),
                          static_cast<jsize>(text.size()));
}

// The modified UTF-8 form the virtual machine gives for s.
inline std::string VmUtf8(JNIEnv* env, jstring s) {
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string text = chars != nullptr ? chars : "";
    env->ReleaseStringUTFChars(s, chars);
    return text;
}

}  // namespace jnitest
