#pragma once

// What every mavukey command shares: its exit codes, the texts its --help gives about the
// environment it reads, and the checks of the files it is given.

#include <cstdint>
#include <string>

namespace mavukey {

// Exit codes of every command.
inline constexpr int kExitOk = 0;      // the operation succeeded
inline constexpr int kExitFailed = 1;  // the operation failed (a file, a box, the runtime)
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Footers of --help: which environment variables a command reads.
enum class Reads { kNothing, kSimFile, kRuntime };
std::string EnvironmentHelp(Reads reads);

// Empty when path names a regular file; else what it is instead ("FILE not found", "FILE is
// a folder, not a file", ...).
std::string FileProblem(const std::string& path);

// Empty when a command may write `file`: it does not exist, is empty, or ownKind says it is a
// file of the kind the command writes (so replacing it loses nothing the user did not ask
// for); else why not: what FileProblem says (a folder, ...), or "FILE is not KIND: writing
// WHAT would replace it (use --force to replace it)". Only that last refusal yields to --force
// (forced true), so that no command replaces a state file or notes by mistake.
std::string ReplaceRefusal(const std::string& file, bool forced, const char* kind, const char* what,
                           bool (*ownKind)(const std::string& file));

// The same rule with the last refusal's text given (for writes that are no replacement, such as
// appending): refusal is returned where ReplaceRefusal would name the replacement.
std::string WriteRefusalOf(const std::string& file, bool forced,
                           bool (*ownKind)(const std::string& file), const std::string& refusal);

// The whole of a regular file of at most `limit` bytes. Throws std::runtime_error with a
// message that names the file.
std::string ReadWholeFile(const std::string& path, std::uintmax_t limit);

// True when something (a file, a folder, a link even if dangling) is at path.
bool PathExists(const std::string& path);

// Writes text as the whole of the file at path (created when missing); false when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& text);

// Every file name above is UTF-8 and reaches the system whole (on Windows as UTF-16).

}  // namespace mavukey
