// Listing: "rfa list" in every form and "rfa info" on any input. The JSON listing must give back
// every entry that a walk reads, names byte for byte; "info" must count the bytes that nothing
// refers to as a plain count over the file does; and no listing may claim success over an index
// that cannot be read to its end.
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "memory_files/memory_files.h"
#include "fuzz_support.h"

namespace {

// A reader for exactly the JSON that "rfa list --json" writes: an array of objects with a name
// string and number fields. Returns false on anything else.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  bool Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
    return true;
  }
  bool Take(char c) {
    Space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Peek(char c) {
    Space();
    return at_ < text_.size() && text_[at_] == c;
  }
  bool End() {
    Space();
    return at_ == text_.size();
  }
  // A string; every \u escape must stand for one byte (below 0x100).
  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned value = 0;
          for (int i = 0; i < 4; ++i) {
            char h = text_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
              value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              value |= static_cast<unsigned>(h - 'A' + 10);
            else
              return false;
          }
          if (value > 0xFF) return false;
          out += static_cast<char>(value);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Number(uint32_t& out) {
    Space();
    uint64_t value = 0;
    size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<unsigned>(text_[at_++] - '0');
      if (value > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(value);
    return at_ > start;
  }
  bool Key(const char* name) {
    std::string key;
    return String(key) && key == name && Take(':');
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// The listing's entries, or false when the text is not such a listing.
bool ReadListing(const std::string& text, std::vector<ParsedEntry>& entries) {
  JsonReader json(text);
  entries.clear();
  if (!json.Take('[')) return false;
  if (json.Take(']')) return json.End();
  do {
    ParsedEntry entry = {};
    std::string key;
    if (!json.Take('{') || !json.Key("name") || !json.String(entry.name) || !json.Take(',') ||
        !json.String(key) || !json.Take(':')) {
      return false;
    }
    // A name that is no UTF-8 carries its exact bytes, which must be the name's.
    if (key == "name_hex") {
      std::string hex;
      if (!json.String(hex) || hex != Hex(entry.name) || !json.Take(',') || !json.Key("size")) {
        return false;
      }
    } else if (key != "size") {
      return false;
    }
    if (!json.Number(entry.storedSize) || !json.Take(',') || !json.Key("second") ||
        !json.Number(entry.secondSize) || !json.Take(',') || !json.Key("offset") ||
        !json.Number(entry.dataOffset) || !json.Take(',') || !json.Key("extra") ||
        !json.Take('[') || !json.Number(entry.extra1) || !json.Take(',') ||
        !json.Number(entry.extra2) || !json.Take(',') || !json.Number(entry.extra3) ||
        !json.Take(']') || !json.Take('}')) {
      return false;
    }
    entries.push_back(entry);
  } while (json.Take(','));
  return json.Take(']') && json.End();
}

// Bytes of the file that neither the header, a block nor the index covers, counted byte by byte.
uint64_t Unreferenced(const ParsedArchive& parsed, size_t fileSize) {
  std::vector<bool> used(fileSize, false);
  auto mark = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to && i < fileSize; ++i) used[i] = true;
  };
  mark(0, parsed.headerSize);
  uint64_t indexEnd = uint64_t{parsed.indexOffset} + 2 * kWordSize;
  for (const ParsedEntry& entry : parsed.entries) {
    mark(entry.dataOffset, uint64_t{entry.dataOffset} + entry.storedSize);
    indexEnd += kEntryFixedSize + entry.name.size();
  }
  mark(parsed.indexOffset, indexEnd);
  uint64_t count = 0;
  for (bool b : used) count += b ? 0 : 1;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartWith(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ParsedArchive parsed = ParseArchive(bytes);

  std::string out;
  int status = FuzzRunCommand(CommandList, {"--json", kFuzzArchivePath}, &out);
  if (!parsed.opens) {
    FUZZ_CHECK(status == kExitFailure && out.empty());
    FUZZ_CHECK(FuzzRunCommand(CommandInfo, {kFuzzArchivePath}) == kExitFailure);
    return 0;
  }
  // Every entry the index yields, even when it stops early; success only when it did not.
  FUZZ_CHECK(status == (parsed.wholeIndex ? kExitOk : kExitFailure));
  std::vector<ParsedEntry> listed;
  FUZZ_CHECK(ReadListing(out, listed));
  FUZZ_CHECK(listed.size() == parsed.entries.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const ParsedEntry& a = listed[i];
    const ParsedEntry& b = parsed.entries[i];
    FUZZ_CHECK(a.name == b.name && a.storedSize == b.storedSize && a.secondSize == b.secondSize &&
               a.dataOffset == b.dataOffset && a.extra1 == b.extra1 && a.extra2 == b.extra2 &&
               a.extra3 == b.extra3);
  }

  // The other forms, at the top and in the first folder that a name shows.
  std::string folder;
  for (const ParsedEntry& entry : parsed.entries) {
    std::string name = entry.name.c_str();
    size_t slash = name.find('/');
    if (slash != std::string::npos) {
      folder = name.substr(0, slash + 1);
      break;
    }
  }
  const std::vector<std::vector<std::string>> forms = {{kFuzzArchivePath},
                                                       {"-l", kFuzzArchivePath},
                                                       {"-r", "-l", kFuzzArchivePath},
                                                       {"-l", "--", kFuzzArchivePath, folder},
                                                       {"-r", "--", kFuzzArchivePath, folder},
                                                       {"--json", "--", kFuzzArchivePath, folder}};
  for (const std::vector<std::string>& form : forms) {
    if (form.back().empty()) continue;
    status = FuzzRunCommand(CommandList, form, &out);
    FUZZ_CHECK(status == kExitOk || status == kExitFailure);
    if (!parsed.wholeIndex) FUZZ_CHECK(status == kExitFailure);
  }

  std::string info;
  FUZZ_CHECK(FuzzRunCommand(CommandInfo, {kFuzzArchivePath}, &info) == kExitOk);
  const char* line = "unreferenced bytes: ";
  size_t at = info.rfind(line);  // the last line: a version text may hold the same words
  FUZZ_CHECK(at != std::string::npos);
  if (parsed.wholeIndex) {
    std::string expected = std::to_string(Unreferenced(parsed, size)) + "\n";
    FUZZ_CHECK(info.compare(at + std::strlen(line), std::string::npos, expected) == 0);
  }
  std::string after;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, after) && after == bytes);
  FUZZ_CHECK(MemoryFilesOpenHandles() == 0);
  return 0;
}
