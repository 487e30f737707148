// Whole-file reads and replacements on the simulated machine (Windows paths). A replacement is
// written to a temporary file in the same folder (the target's name, a dot and six letters or
// digits) and renamed into place, so a reader sees the old file or the new one, never a part;
// every write and the close are checked, and a replaced file keeps its mode. Nothing here reads
// or writes through a symbolic link.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

enum class FileReadResult { Ok, Missing, TooLarge, Failed };

// Any thread. Reads a regular file of at most maxBytes bytes.
FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, std::string* bytes);
// As above, into memory the caller gives for the file's size (room(size) says where); *size is
// what was read.
FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, const std::function<char*(size_t)>& room,
                             size_t* size);

// Any thread. Replaces (or creates) the file with the bytes. False, with nothing changed, when
// the path is a symbolic link or anything but a file, or when a write, the close or the rename
// fails.
bool ReplaceFileContents(const std::string& winPath, const std::string& bytes);
// As above, from a buffer; on failure *reason (when given) says which step failed and why.
bool ReplaceFileContents(const std::string& winPath, const void* data, size_t size, std::string* reason);

// Any thread. Replaces the target with a copy of the source file (same rules as above).
bool CopyFileReplacing(const std::string& winSource, const std::string& winTarget, std::string* reason = nullptr);

// Any thread. Whether the name is one that a replacement of the target gives its temporary file.
bool IsReplacementTemporaryName(const std::string& targetName, const std::string& name);

}  // namespace platform
