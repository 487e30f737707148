// Reader of the update manifest: a private-profile style file read afresh on every look-up, with
// the prefix matching of section and key names that the manifest format relies on.
#pragma once

#include <string>

class IniFile {
public:
    // Updater thread (or any one thread per object).
    explicit IniFile(const std::string& path, const std::string& section = std::string());
    virtual ~IniFile();

    // A reader over a text held in memory (as TextOfBytes gives it): nothing is read from disk,
    // so what is decided on is exactly the bytes that were checked.
    static IniFile FromText(const std::string& text, const std::string& section = std::string());

    void SetSection(const std::string& section) { section_ = section; }
    const std::string& Section() const { return section_; }

    // The value of key in the current section, at most 4095 bytes; the default when the file
    // cannot be read or the key is not found.
    std::string GetString(const std::string& key, const std::string& defaultValue) const;
    // The value (at most 31 bytes) read like atoi; 0 when the key is not found.
    int GetInt(const std::string& key) const;

    // The reader's view of the file: text-mode bytes up to end of file, Ctrl-Z or 0xFF, at most
    // 16383 of them. Empty when the file cannot be opened.
    static bool ReadText(const std::string& path, std::string& text);
    // The reader's view of bytes held in memory: what ReadText gives for a file that the updater
    // wrote from them in text mode (every line feed as CR LF), that is, the bytes up to a Ctrl-Z,
    // a 0xFF or a NUL, at most 16383 of them.
    static std::string TextOfBytes(const std::string& bytes);
    // One look-up in a text as ReadText gives it.
    static bool Lookup(const std::string& text, const std::string& section, const std::string& key,
                       std::string& value);

private:
    // The text to look in: the one held, or the file read into fromDisk; null when unreadable.
    const std::string* Text(std::string& fromDisk) const;

    std::string path_;
    std::string section_;
    bool inMemory_ = false;
    std::string text_;
};
