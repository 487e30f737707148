// A Flash local shared object (".sol" file): a header and the entries, which are the members of
// this Variant. Entries are AMF0 (version 0) or AMF3 (any other version, written as 3). Bytes of
// the header that the system does not own are written back as they were read. Kernel thread.
#pragma once

#include <cstdint>
#include <string>

#include "Variant.h"
#include "platform/FileReplace.h"

class IOBuffer;

class SolFile : public Variant {
public:
    // The largest file loaded or saved. The data is untrusted; Flash keeps 100 KiB per site by
    // default and more only with the user's consent, so no player's file comes near this.
    static constexpr uint32_t kMaxFileSize = 16u << 20;

    SolFile();

    // Fresh header for the named object; the entries are not touched.
    void InitHeader(const std::string& name);
    // False for a missing, oversized or malformed file, or an unreadable entry. The entries read
    // before an unreadable one stay.
    bool Load(const std::string& path);

    // What a load found, for a caller that shares the file with its other writers. Incomplete: the
    // file looks like one still being written (it changed while it was read, or it is shorter
    // than its own length field says, down to an empty file); Refused: a well-formed start whose
    // entries (or size) pass what a load accepts; Failed: any other file that cannot be read in
    // full (the entries read before the damage stay, as with Load).
    enum class LoadResult { Ok, Missing, Incomplete, Refused, Failed };
    // As Load; the file read stays open in *read, for a replacement that checks it.
    LoadResult Load(const std::string& path, platform::KeptFile* read);
    // Replaces the file (temporary file and rename; an existing file keeps its mode). False when
    // an entry cannot be written or a load would not read the file back in full (the file is not
    // touched), or the file cannot be replaced; *reason (when given) then says why.
    bool Save(const std::string& path, std::string* reason = nullptr) const;
    // As Save, but only while the file is still the one read into read, unchanged (Changed
    // otherwise, the file in place as it was), with the replacement's options.
    platform::ReplaceResult Save(const std::string& path, const platform::KeptFile& read,
                                 const platform::ReplaceOptions& options, std::string* reason) const;

    // The file's bytes as Save writes them, appended to the buffer; false when an entry cannot be
    // written.
    bool Encode(IOBuffer& bytes) const;
    bool Encode(std::string* bytes) const;
    // Parses a file's bytes as Load does.
    bool Decode(const std::string& bytes);
    // The bytes as Save writes them; false (with the reason, when given) when Save would refuse
    // them: an entry cannot be written, or a load would not read them back in full.
    bool EncodeForSave(IOBuffer& file, std::string* reason) const;

    const std::string& name() const { return name_; }
    int32_t version() const { return version_; }

private:
    // Checks the header and takes its fields; the entries start at *bodyStart. On failure,
    // *incomplete (when given) says whether the bytes are the start of a longer file.
    bool DecodeHeader(const uint8_t* bytes, size_t size, size_t* bodyStart, bool* incomplete = nullptr);
    // False when an entry cannot be read; *refused (when given) says whether a limit stopped it.
    bool DecodeEntries(IOBuffer& body, bool* refused = nullptr);
    // Whether a load reads the entries within its limits however they are written.
    bool FitsALoadHowever() const;

    uint8_t signature_[2] = {0, 0};
    uint8_t tag_[10] = {};
    std::string name_;
    uint8_t fillerA_[2] = {0, 0};
    uint8_t fillerB_ = 0;
    int32_t version_ = 0;
    uint32_t loadedSize_ = 0;  // the size of the file read, as the room a save will need
};
