// The two remote-programming flows behind com.mavu.ZyJavaRmtPgm, and the process-wide
// last-error store they report through.
//
// RunCreateContext reads a list of boxes (each named by its serial record and the port it is
// connected to) and writes their context file; RunExecuteUpdate programs the listed boxes with
// their sections of an update file and verifies them. Both run every step inside one handler:
// no exception leaves them. What went wrong is in the last-error store (a code and a text),
// which GetRmtPgmErrorCode and CopyRmtPgmErrorText read.
//
// Codes and texts the flows store:
//   0     "No error."                      at the start of a call (set by the caller)
//   4     "Invalid Parameter: 'strUpdateFile' (4)."   missing or empty update file name
//   18    kTextBoxNotOnPort                a box is not among the boxes listed on its port
//   18    kTextBoxNotInFile                the update file has no usable section for a box
//   2205  the programming-counter message  a section requires another programming counter
//   999   the exception's composed message any other failure
//
// The store is the only state the flows share between calls; every access takes its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/records.h"

namespace zys {

inline constexpr const char* kTextNoError = "No error.";
inline constexpr const char* kTextBoxNotOnPort =
    "A MavuBox with the specified Serial Number was not found (18).";
inline constexpr const char* kTextBoxNotInFile = "Box not found in RTU file.";
inline constexpr const char* kTextNoMemory = "There is not enough memory available (12).";

inline constexpr std::int32_t kRmtPgmInvalidParameter = 4;
inline constexpr std::int32_t kRmtPgmNoMemory = 12;
inline constexpr std::int32_t kRmtPgmBoxNotFound = 18;
inline constexpr std::int32_t kRmtPgmCounterMismatch = 2205;
inline constexpr std::int32_t kRmtPgmException = 999;

// "Invalid Parameter: '<name>' (4)."
std::string InvalidParameterText(const char* name);

// "Remote programming needs MAVU-BOX programming counter value <required> instead of <box>\""
// (the closing double quote is part of the message; there is no opening one).
std::string CounterMessage(const std::string& required, const std::string& box_counter);

// Stores code and a copy of text (null counts as empty); code 0 stores "No error." instead.
void SetRmtPgmError(std::int32_t code, const char* text = nullptr);

// Sets the error for the exception being handled (call only inside a catch block): exhausted
// memory as 12 with its text, any other exception as 999 with its message. Never throws.
void SetRmtPgmErrorForCaught() noexcept;
std::int32_t GetRmtPgmErrorCode();
// A copy of the stored text.
std::string GetRmtPgmErrorText();
// Copies the stored text into dest (capacity bytes, at least 1): at most capacity - 1 bytes,
// always zero-terminated, and never ending inside a UTF-8 sequence (a text cut there loses
// the incomplete character). Returns the number of bytes copied.
std::size_t CopyRmtPgmErrorText(char* dest, std::size_t capacity);

// Writes the context file of the n boxes named by serials[i] on port ports[i] (a null port
// name counts as empty), appending to an existing file when append is non-zero. Returns the
// total size in bytes of the n context records, 0 on failure (the reason in the store). The
// file is written only when every box was found and read.
// REQUIRES: serials and ports hold n elements each (n >= 0). A null file name counts as empty.
std::int32_t RunCreateContext(const char* file_name, int append, const ZYBSERIAL* serials,
                              const char* const* ports, std::int32_t n);

// Programs each of the n boxes with its section of the update file and verifies it. A box
// without a section, or whose section requires another programming counter, is skipped (the
// store keeps the last such failure); the run stops at the first box not on its port. Returns
// the number of boxes programmed and verified; 0 after any other failure.
// REQUIRES: serials and ports hold n elements each (n >= 0).
std::int32_t RunExecuteUpdate(const char* file_name, const ZYBSERIAL* serials,
                              const char* const* ports, std::int32_t n);

}  // namespace zys
