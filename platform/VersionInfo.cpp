#include "VersionInfo.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace {

// A PE file larger than this is not read; version resources sit in small files here.
constexpr size_t MaxImageBytes = 64u * 1024u * 1024u;
constexpr uint32_t ResourceTypeVersion = 16;
constexpr uint32_t FixedInfoSignature = 0xFEEF04BDu;
constexpr int MaxNodeDepth = 8;
const char BlockMagic[4] = {'V', 'X', 'V', 'I'};
// Buffer layout: magic, resource length, the resource bytes, then one record per text value
// {node offset, byte count, UTF-8 text with NUL}, each record 4-byte aligned.
constexpr size_t HeaderBytes = 8;

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void PutLe32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
bool Fits(const std::vector<uint8_t>& b, size_t at, size_t n) { return at <= b.size() && n <= b.size() - at; }

bool ReadImage(const char* fileName, std::vector<uint8_t>& image)
{
    std::ifstream in(platform::WinToNative(fileName), std::ios::binary);
    if (!in)
        return false;
    // Only a PE image can hold a version resource: anything else (a program of this machine, a
    // large data file) is passed over without being read into memory.
    char magic[2] = {0, 0};
    if (!in.read(magic, sizeof magic) || magic[0] != 'M' || magic[1] != 'Z')
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > MaxImageBytes)
        return false;
    in.seekg(0);
    image.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(image.data()), size));
}

struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, size_t& offset)
{
    for (const Section& s : sections) {
        uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            uint32_t delta = rva - s.virtualAddress;
            if (delta >= s.rawSize)
                return false;
            offset = static_cast<size_t>(s.rawOffset) + delta;
            return true;
        }
    }
    return false;
}

// Offset of the directory entry's target within the resource section, following the first entry
// whose id matches (any entry when wantId is 0).
bool ResourceEntry(const std::vector<uint8_t>& image, size_t rsrc, size_t dir, uint32_t wantId, bool& isDir,
                   size_t& target)
{
    if (!Fits(image, rsrc + dir, 16))
        return false;
    size_t named = Le16(image, rsrc + dir + 12);
    size_t ids = Le16(image, rsrc + dir + 14);
    for (size_t i = 0; i < named + ids; ++i) {
        size_t at = rsrc + dir + 16 + 8 * i;
        if (!Fits(image, at, 8))
            return false;
        uint32_t name = Le32(image, at);
        uint32_t data = Le32(image, at + 4);
        bool byId = (name & 0x80000000u) == 0;
        if (wantId != 0 && (!byId || name != wantId))
            continue;
        isDir = (data & 0x80000000u) != 0;
        target = data & 0x7FFFFFFFu;
        return true;
    }
    return false;
}

bool FindVersionResource(const std::vector<uint8_t>& image, std::vector<uint8_t>& resource)
{
    if (!Fits(image, 0, 0x40) || image[0] != 'M' || image[1] != 'Z')
        return false;
    size_t pe = Le32(image, 0x3C);
    if (!Fits(image, pe, 24) || std::memcmp(&image[pe], "PE\0\0", 4) != 0)
        return false;
    size_t sectionCount = Le16(image, pe + 6);
    size_t optionalSize = Le16(image, pe + 20);
    size_t optional = pe + 24;
    if (!Fits(image, optional, optionalSize) || optionalSize < 2)
        return false;
    uint16_t magic = Le16(image, optional);
    size_t countAt = magic == 0x20b ? 108 : magic == 0x10b ? 92 : 0;
    if (countAt == 0 || optionalSize < countAt + 4)
        return false;
    uint32_t directoryCount = Le32(image, optional + countAt);
    size_t resourceDir = optional + countAt + 4 + 2 * 8;
    if (directoryCount < 3 || resourceDir + 8 > optional + optionalSize)
        return false;
    uint32_t resourceRva = Le32(image, resourceDir);
    if (resourceRva == 0)
        return false;

    std::vector<Section> sections;
    size_t table = optional + optionalSize;
    for (size_t i = 0; i < sectionCount; ++i) {
        size_t at = table + 40 * i;
        if (!Fits(image, at, 40))
            return false;
        sections.push_back({Le32(image, at + 12), Le32(image, at + 8), Le32(image, at + 16), Le32(image, at + 20)});
    }
    size_t rsrc = 0;
    if (!RvaToOffset(sections, resourceRva, rsrc))
        return false;

    // Type RT_VERSION, then its first name, then its first language.
    bool isDir = false;
    size_t node = 0;
    if (!ResourceEntry(image, rsrc, 0, ResourceTypeVersion, isDir, node) || !isDir)
        return false;
    if (!ResourceEntry(image, rsrc, node, 0, isDir, node) || !isDir)
        return false;
    if (!ResourceEntry(image, rsrc, node, 0, isDir, node) || isDir)
        return false;
    if (!Fits(image, rsrc + node, 16))
        return false;
    uint32_t dataRva = Le32(image, rsrc + node);
    uint32_t dataSize = Le32(image, rsrc + node + 4);
    size_t dataOffset = 0;
    if (!RvaToOffset(sections, dataRva, dataOffset) || !Fits(image, dataOffset, dataSize) || dataSize < 6)
        return false;
    resource.assign(image.begin() + dataOffset, image.begin() + dataOffset + dataSize);
    return true;
}

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// One node of the version block, all offsets relative to the block's start.
struct Node {
    size_t start = 0, end = 0;
    uint16_t valueLength = 0, type = 0;
    std::u16string key;
    size_t value = 0, children = 0;
};

bool ReadNode(const std::vector<uint8_t>& b, size_t start, size_t limit, Node& node)
{
    if (start + 6 > limit)
        return false;
    size_t length = Le16(b, start);
    if (length < 6 || start + length > limit)
        return false;
    node.start = start;
    node.end = start + length;
    node.valueLength = Le16(b, start + 2);
    node.type = Le16(b, start + 4);
    node.key.clear();
    size_t at = start + 6;
    for (;;) {
        if (at + 2 > node.end)
            return false;
        char16_t c = static_cast<char16_t>(Le16(b, at));
        at += 2;
        if (c == 0)
            break;
        node.key.push_back(c);
    }
    node.value = Align4(at);
    size_t valueBytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
    if (node.value > node.end)
        node.value = node.end;
    size_t afterValue = node.value + valueBytes;
    node.children = afterValue > node.end ? node.end : Align4(afterValue);
    return true;
}

// Text of a text node: UTF-16 from its value up to a NUL or the node's end.
std::u16string NodeText(const std::vector<uint8_t>& b, const Node& node)
{
    std::u16string text;
    for (size_t at = node.value; at + 2 <= node.end; at += 2) {
        char16_t c = static_cast<char16_t>(Le16(b, at));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

bool KeyEquals(const std::u16string& key, const std::string& name)
{
    if (key.size() != name.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char16_t a = key[i];
        char16_t c = static_cast<unsigned char>(name[i]);
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (a != c)
            return false;
    }
    return true;
}

// Appends a UTF-8 record for every text node below (and including) the node.
void CollectTexts(const std::vector<uint8_t>& b, const Node& node, int depth, std::vector<uint8_t>& records)
{
    if (depth > MaxNodeDepth)
        return;
    if (node.type == 1 && node.valueLength > 0) {
        std::string text = platform::Utf16ToUtf8(NodeText(b, node));
        PutLe32(records, static_cast<uint32_t>(node.start));
        PutLe32(records, static_cast<uint32_t>(text.size() + 1));
        records.insert(records.end(), text.begin(), text.end());
        records.push_back(0);
        while (records.size() % 4 != 0)
            records.push_back(0);
    }
    Node child;
    for (size_t at = node.children; ReadNode(b, at, node.end, child); at = Align4(child.end)) {
        CollectTexts(b, child, depth + 1, records);
        if (Align4(child.end) <= at)
            break;
    }
}

bool BuildBlock(const char* fileName, std::vector<uint8_t>& block)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<uint8_t> image;
    if (!ReadImage(fileName, image)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<uint8_t> resource;
    Node root;
    if (!FindVersionResource(image, resource) || !ReadNode(resource, 0, resource.size(), root)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    std::vector<uint8_t> records;
    CollectTexts(resource, root, 0, records);
    block.assign(BlockMagic, BlockMagic + 4);
    PutLe32(block, static_cast<uint32_t>(resource.size()));
    block.insert(block.end(), resource.begin(), resource.end());
    while (block.size() % 4 != 0)
        block.push_back(0);
    block.insert(block.end(), records.begin(), records.end());
    PutLe32(block, 0xFFFFFFFFu);  // end of the records
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle)
{
    if (handle != nullptr)
        *handle = 0;
    std::vector<uint8_t> block;
    if (!BuildBlock(fileName, block))
        return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD length, void* data)
{
    std::vector<uint8_t> block;
    if (data == nullptr || !BuildBlock(fileName, block))
        return FALSE;
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr ||
        std::memcmp(block, BlockMagic, 4) != 0)
        return FALSE;
    const uint8_t* base = static_cast<const uint8_t*>(block);
    uint32_t resourceSize = static_cast<uint32_t>(base[4] | (base[5] << 8) | (base[6] << 16)) |
                            (static_cast<uint32_t>(base[7]) << 24);
    std::vector<uint8_t> resource(base + HeaderBytes, base + HeaderBytes + resourceSize);
    Node node;
    if (!ReadNode(resource, 0, resource.size(), node))
        return FALSE;

    std::string path(subBlock);
    size_t start = 0;
    int depth = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (++depth > MaxNodeDepth)
                return FALSE;
            std::string name = path.substr(start, end - start);
            Node child;
            bool found = false;
            for (size_t at = node.children; ReadNode(resource, at, node.end, child); at = Align4(child.end)) {
                if (KeyEquals(child.key, name)) {
                    found = true;
                    break;
                }
                if (Align4(child.end) <= at)
                    break;
            }
            if (!found)
                return FALSE;
            node = child;
        }
        start = end + 1;
    }

    if (depth == 0) {
        // The root's value is the fixed information block.
        if (node.valueLength < sizeof(VS_FIXEDFILEINFO) || node.value + sizeof(VS_FIXEDFILEINFO) > node.end ||
            Le32(resource, node.value) != FixedInfoSignature)
            return FALSE;
        *buffer = const_cast<uint8_t*>(base + HeaderBytes + node.value);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (node.type == 1) {
        const uint8_t* record = base + HeaderBytes + Align4(resourceSize);
        for (;;) {
            uint32_t at = static_cast<uint32_t>(record[0] | (record[1] << 8) | (record[2] << 16)) |
                          (static_cast<uint32_t>(record[3]) << 24);
            if (at == 0xFFFFFFFFu)
                return FALSE;
            uint32_t bytes = static_cast<uint32_t>(record[4] | (record[5] << 8) | (record[6] << 16)) |
                             (static_cast<uint32_t>(record[7]) << 24);
            if (at == node.start) {
                *buffer = const_cast<uint8_t*>(record + 8);
                *length = static_cast<UINT>(std::strlen(reinterpret_cast<const char*>(record + 8)) + 1);
                return TRUE;
            }
            record += 8 + Align4(bytes);
        }
    }
    if (node.value + node.valueLength > node.end)
        return FALSE;
    *buffer = const_cast<uint8_t*>(base + HeaderBytes + node.value);
    *length = node.valueLength;
    return TRUE;
}
