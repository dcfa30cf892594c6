/*
 * Reads and writes language files. Writing turns each section's entries into NUL-separated
 * UTF-16LE "key=value" units, scrambles them and packs the streams into an OLE2 compound file
 * through libgsf. Reading opens the compound file from disk or memory, takes one section stream,
 * unscrambles it and walks its entries. ReadLangValue and ReadLangValueFromBytes open the file
 * again on each call, while LangFileTexts keeps the file's bytes and parses each section once into
 * a map guarded by its mutex. Every libgsf use runs under the one lock UseGsf returns, and both
 * lookup paths report through LangLookup and fall back to the default text, cut by Finish to a
 * caller's buffer size.
 */
#include "app/core/lang_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "platform/files.h"

namespace app {
namespace {

// Put in place of each malformed UTF-8 sequence and each unpaired surrogate by both conversions
// below.
constexpr char16_t kReplacement = 0xFFFD;

// libgsf promises nothing about threads, and GLib's slice allocator hands
// memory between threads behind the thread checker's back: one user at a time.
std::mutex& GsfMutex() {
  static std::mutex mutex;
  return mutex;
}

// Initializes libgsf once and holds its lock.
std::unique_lock<std::mutex> UseGsf() {
  // The lock is taken before the flag is read, so two first callers cannot both run gsf_init; the
  // lock is then moved out, and libgsf stays held until the caller's lock is destroyed.
  std::unique_lock<std::mutex> lock(GsfMutex());
  static bool initialized = false;
  if (!initialized) {
    gsf_init();
    initialized = true;
  }
  return lock;
}

// Releases a GObject reference when it leaves scope.
template <typename T>
struct Ref {
  // The owned reference, or null when the libgsf call that produced it failed; the destructor then
  // does nothing.
  T* p = nullptr;
  explicit Ref(T* object) : p(object) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  // Copies are refused because each copy would unref the same object.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

// Low byte first: unit 0x263A becomes bytes 0x3A, 0x26, the UTF-16LE order WalkStream reads back.
void AppendUnit(std::string* bytes, char16_t unit) {
  bytes->push_back(static_cast<char>(unit & 0xFF));
  bytes->push_back(static_cast<char>(unit >> 8));
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// At most maxUnits units, never ending on the first half of a pair.
std::u16string CutUnits(std::u16string text, size_t maxUnits) {
  // Example: five units with maxUnits 3 and a high surrogate as the third unit keep only two, so
  // no half pair reaches Utf16ToUtf8, which would turn it into U+FFFD.
  if (text.size() <= maxUnits) return text;
  text.resize(maxUnits);
  if (!text.empty() && IsHighSurrogate(text.back())) text.pop_back();
  return text;
}

// Leaves room for a terminator as a C buffer would: bufferChars 260 keeps at most 259 units, and
// bufferChars 0 gives an empty value. Returns found unchanged, so a caller can finish and return
// in one step.
bool Finish(const std::u16string& text, bool found, std::string* value, size_t bufferChars) {
  *value = bufferChars == 0 ? std::string() : Utf16ToUtf8(CutUnits(text, bufferChars - 1));
  return found;
}

// Hands each "key=value" entry of a stream as read from the file (still
// scrambled) to visit, in order, until visit returns true.
template <typename Visit>
void WalkStream(std::string bytes, Visit&& visit) {
  // Scrambling is its own inverse, so the same call unscrambles the stored bytes before units are
  // formed.
  ScrambleLangStream(&bytes);
  // Units up to the largest even offset, then the NUL that ends the walk even
  // when the stream lacks its terminating empty entry.
  const size_t count = bytes.size() / 2;
  // An odd trailing byte is dropped by the division; the extra zero slot makes the inner scan
  // below stop inside the vector.
  std::vector<char16_t> units(count + 1, 0);
  for (size_t i = 0; i < count; ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  size_t p = 0;
  // An empty entry (a NUL where an entry would start) ends the walk: for units a=1 NUL b=2 NUL
  // NUL, two entries are visited and the third position stops it.
  while (p < units.size() && units[p] != 0) {
    size_t end = p;
    while (units[end] != 0) ++end;
    const char16_t* first = units.data() + p;
    const char16_t* last = units.data() + end;
    // Only the first '=' splits, so a value may hold '='; an entry without '=' is skipped.
    const char16_t* eq = std::find(first, last, u'=');
    if (eq != last && visit(std::u16string_view(first, eq - first),
                            std::u16string_view(eq + 1, last - eq - 1)))
      return;
    p = end + 1;
  }
}

// The visitor returns true on a match, which stops the walk, so the first entry with the key wins
// and later duplicates are never seen.
bool FindInStream(std::string bytes, const std::u16string& key, std::u16string* value) {
  bool found = false;
  WalkStream(std::move(bytes), [&](std::u16string_view k, std::u16string_view v) {
    if (k != key) return false;
    value->assign(v);
    return found = true;
  });
  return found;
}

// Every entry of a stream, in the order FindInStream walks them; the first
// of a key is the one it finds.
void ParseStream(std::string bytes, std::map<std::u16string, std::u16string>* entries) {
  WalkStream(std::move(bytes), [&](std::u16string_view k, std::u16string_view v) {
    // emplace leaves an existing key alone, so a later duplicate does not replace the first one,
    // matching FindInStream.
    entries->emplace(k, v);
    return false;
  });
}

bool HasChild(GsfInfile* ole, const char* name) {
  // Only asks whether a child of that name exists; the reference is released at once.
  Ref<GsfInput> child(gsf_infile_child_by_name(ole, name));
  return child.p != nullptr;
}

// The section stream of a compound file into bytes; otherwise says what is missing.
LangLookup ReadSection(GsfInput* source, const std::string& section, std::string* bytes) {
  GError* err = nullptr;
  Ref<GsfInfile> ole(gsf_infile_msole_new(source, &err));
  // The error detail is dropped; only whether a compound file came out decides between Damaged and
  // the checks below.
  if (err) g_error_free(err);
  if (!ole.p) return LangLookup::Damaged;
  Ref<GsfInput> stream(gsf_infile_child_by_name(ole.p, section.c_str()));
  if (!stream.p) {
    // A language file without any section the program reads is no language file.
    return HasChild(ole.p, "Text") || HasChild(ole.p, "Message") ? LangLookup::NoSection
                                                                 : LangLookup::Damaged;
  }
  // A storage of that name is not a section.
  if (GSF_IS_INFILE(stream.p) && gsf_infile_num_children(GSF_INFILE(stream.p)) >= 0)
    return LangLookup::NoSection;
  gsf_off_t size = gsf_input_size(stream.p);
  // A zero-size stream counts as a missing section; a longer one is read only up to
  // kLangStreamLimit bytes, so entries past that are never seen.
  if (size <= 0) return LangLookup::NoSection;
  size_t n = static_cast<size_t>(std::min<gsf_off_t>(size, kLangStreamLimit));
  bytes->assign(n, '\0');
  // A stream that cannot be read in full lies past the end of a cut-off file.
  if (gsf_input_read(stream.p, n, reinterpret_cast<guint8*>(&(*bytes)[0])) == nullptr)
    return LangLookup::Damaged;
  return LangLookup::Found;
}

// Shared by both per-call readers: a null source means no file, a found section without the key
// becomes NoKey, and how is set before the value is finished. Example: section present, key absent
// gives NoKey, the default cut to bufferChars - 1 units, and false.
bool ReadFromSource(GsfInput* source, const std::string& section, const std::string& key,
                    const std::string& defaultValue, std::string* value, size_t bufferChars,
                    LangLookup* how) {
  std::string bytes;
  std::u16string found;
  LangLookup outcome = source ? ReadSection(source, section, &bytes) : LangLookup::NoFile;
  if (outcome == LangLookup::Found && !FindInStream(std::move(bytes), Utf8ToUtf16(key), &found))
    outcome = LangLookup::NoKey;
  if (how) *how = outcome;
  if (outcome == LangLookup::Found) return Finish(found, true, value, bufferChars);
  return Finish(Utf8ToUtf16(defaultValue), false, value, bufferChars);
}

}  // namespace

// XORs each 4-byte word with the mask's bytes in little-endian order, stopping before the last
// word: with 8 bytes only bytes 0..3 change, with 9 bytes bytes 0..7 change, and 4 bytes or fewer
// stay as they are.
void ScrambleLangStream(std::string* bytes) {
  const size_t n = bytes->size();
  for (size_t k = 0; k + 4 < n; k += 4) {
    (*bytes)[k] = static_cast<char>((*bytes)[k] ^ (kLangScrambleMask & 0xFF));
    (*bytes)[k + 1] = static_cast<char>((*bytes)[k + 1] ^ ((kLangScrambleMask >> 8) & 0xFF));
    (*bytes)[k + 2] = static_cast<char>((*bytes)[k + 2] ^ ((kLangScrambleMask >> 16) & 0xFF));
    (*bytes)[k + 3] = static_cast<char>((*bytes)[k + 3] ^ ((kLangScrambleMask >> 24) & 0xFF));
  }
}

// Each entry becomes the units of key=value and one NUL unit; the final NUL adds the empty entry
// that ends the list. Malformed UTF-8 is stored as U+FFFD, and no entries give just two zero
// bytes.
std::string EncodeLangStream(const std::vector<LangEntry>& entries) {
  std::string bytes;
  for (const LangEntry& e : entries) {
    for (char16_t u : Utf8ToUtf16(e.key + "=" + e.value)) AppendUnit(&bytes, u);
    AppendUnit(&bytes, 0);
  }
  AppendUnit(&bytes, 0);
  return bytes;
}

bool BuildCompoundFile(const std::vector<LangStream>& streams, std::string* file,
                       std::string* error) {
  // The libgsf lock is held for the whole build, including the copy out of the memory sink.
  auto gsf = UseGsf();
  Ref<GsfOutput> sink(gsf_output_memory_new());
  bool ok = true;
  {
    // The inner block makes the compound-file writer unref before the sink's bytes are copied; its
    // close, below, writes the file's directory into the sink.
    Ref<GsfOutfile> ole(gsf_outfile_msole_new(sink.p));
    if (!ole.p) {
      if (error) *error = "cannot start a compound file";
      return false;
    }
    for (const LangStream& s : streams) {
      Ref<GsfOutput> child(gsf_outfile_new_child(ole.p, s.name.c_str(), FALSE));
      // An empty stream is created and closed without a write; the first stream that fails stops
      // the loop and names itself in the error.
      ok = child.p != nullptr &&
           (s.bytes.empty() ||
            gsf_output_write(child.p, s.bytes.size(),
                             reinterpret_cast<const guint8*>(s.bytes.data()))) &&
           gsf_output_close(child.p);
      if (!ok) {
        if (error) *error = "cannot store the stream \"" + s.name + "\"";
        break;
      }
    }
    // The writer is closed even after a failed stream; its own message is set only when no earlier
    // failure already wrote one.
    if (!gsf_output_close(GSF_OUTPUT(ole.p)) && ok) {
      ok = false;
      if (error) *error = "cannot finish the compound file";
    }
  }
  if (ok) {
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p));
    gsf_off_t size = gsf_output_size(sink.p);
    file->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
  // The sink is closed whether or not the build succeeded, but only when it is still open.
  if (!gsf_output_is_closed(sink.p)) gsf_output_close(sink.p);
  return ok;
}

// Every entry of a section is checked before that section is encoded; file is set only when all
// sections pass.
bool BuildLangFile(const std::vector<LangSection>& sections, std::string* file,
                   std::string* error) {
  std::vector<LangStream> streams;
  for (const LangSection& section : sections) {
    for (const LangEntry& e : section.entries) {
      // The two-character string holds '=' and NUL; a plain "=\0" literal would end at the NUL and
      // search for '=' alone.
      if (e.key.empty() || e.key.find_first_of(std::string("=\0", 2)) != std::string::npos ||
          e.value.find('\0') != std::string::npos) {
        if (error) *error = "section [" + section.name + "]: key \"" + e.key + "\" cannot be stored";
        return false;
      }
    }
    LangStream s{section.name, EncodeLangStream(section.entries)};
    // Measured on the plain bytes; scrambling keeps the size, so the stored stream is just as
    // long.
    if (s.bytes.size() >= kLangStreamLimit) {
      if (error)
        *error = "section [" + section.name + "] is " + std::to_string(s.bytes.size()) +
                 " bytes; it must stay below " + std::to_string(kLangStreamLimit);
      return false;
    }
    ScrambleLangStream(&s.bytes);
    streams.push_back(std::move(s));
  }
  return BuildCompoundFile(streams, file, error);
}

bool WriteLangFile(const std::string& path, const std::vector<LangSection>& sections,
                   std::string* error) {
  std::string file;
  if (!BuildLangFile(sections, &file, error)) return false;
  // The whole file is built in memory first, so a failed build leaves the file at path untouched.
  if (!platform::WriteFileAtomic(path, file, 0644)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ReadLangValue(const std::string& section, const std::string& key,
                   const std::string& defaultValue, std::string* value, size_t bufferChars,
                   const std::string& path, LangLookup* how) {
  auto gsf = UseGsf();
  GError* err = nullptr;
  Ref<GsfInput> source(gsf_input_stdio_new(path.c_str(), &err));
  if (err) g_error_free(err);
  // A null source for a path that does not exist falls through to ReadFromSource, which reports
  // NoFile.
  if (!source.p && platform::FileExists(path)) {
    // There, but not to be read: as good as damaged.
    Finish(Utf8ToUtf16(defaultValue), false, value, bufferChars);
    if (how) *how = LangLookup::Damaged;
    return false;
  }
  return ReadFromSource(source.p, section, key, defaultValue, value, bufferChars, how);
}

bool ReadLangValueFromBytes(const std::string& section, const std::string& key,
                            const std::string& defaultValue, std::string* value,
                            size_t bufferChars, const void* fileBytes, size_t fileSize,
                            LangLookup* how) {
  auto gsf = UseGsf();
  // FALSE tells libgsf not to free the caller's bytes, which must stay valid for the call; a size
  // of zero gives no source and so NoFile.
  Ref<GsfInput> source(
      fileSize == 0 ? nullptr
                    : gsf_input_memory_new(static_cast<const guint8*>(fileBytes),
                                           static_cast<gsf_off_t>(fileSize), FALSE));
  return ReadFromSource(source.p, section, key, defaultValue, value, bufferChars, how);
}

std::shared_ptr<const LangFileTexts> LangFileTexts::Read(const std::string& path) {
  auto texts = std::make_shared<LangFileTexts>();
  struct stat st {};
  // Only a regular file that reads in full keeps bytes; otherwise source_ alone decides every
  // later lookup, without libgsf.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      platform::ReadFile(path, &texts->bytes_)) {
    texts->source_ = Source::kBytes;
  } else {
    // There, but not to be read: as good as damaged.
    texts->source_ = platform::FileExists(path) ? Source::kUnreadable : Source::kNoFile;
  }
  return texts;
}

std::shared_ptr<const LangFileTexts> LangFileTexts::FromBytes(std::string fileBytes) {
  auto texts = std::make_shared<LangFileTexts>();
  // Empty bytes count as no file, before SectionOf's check of bytes_ could call them damaged.
  texts->source_ = fileBytes.empty() ? Source::kNoFile : Source::kBytes;
  texts->bytes_ = std::move(fileBytes);
  return texts;
}

const LangFileTexts::Section& LangFileTexts::SectionOf(const std::string& name) const {
  // mutex_ is held for the whole parse and libgsf's lock is taken inside it, so here the order is
  // mutex_ first, then the libgsf lock.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sections_.find(name);
  // Failed outcomes are kept too, so a missing or damaged section is not looked at again.
  if (it != sections_.end()) return it->second;
  Section section;
  if (source_ == Source::kNoFile) {
    section.outcome = LangLookup::NoFile;
  } else if (source_ == Source::kUnreadable || bytes_.empty()) {
    // An empty file is no compound file.
    section.outcome = LangLookup::Damaged;
  } else {
    std::string stream;
    auto gsf = UseGsf();
    Ref<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes_.data()),
                                             static_cast<gsf_off_t>(bytes_.size()), FALSE));
    section.outcome = input.p ? ReadSection(input.p, name, &stream) : LangLookup::Damaged;
    // Entries are parsed only for a found section; otherwise only the outcome is kept, with an
    // empty map.
    if (section.outcome == LangLookup::Found) ParseStream(std::move(stream), &section.entries);
  }
  // Entries of a map stay where they are while others are added.
  return sections_.emplace(name, std::move(section)).first->second;
}

bool LangFileTexts::Lookup(const std::string& section, const std::string& key,
                           const std::string& defaultValue, std::string* value,
                           size_t bufferChars, LangLookup* how) const {
  // The reference stays valid after mutex_ is released because sections_ only ever gains elements
  // and a stored Section is never changed.
  const Section& s = SectionOf(section);
  LangLookup outcome = s.outcome;
  if (outcome == LangLookup::Found) {
    auto it = s.entries.find(Utf8ToUtf16(key));
    if (it != s.entries.end()) {
      if (how) *how = outcome;
      return Finish(it->second, true, value, bufferChars);
    }
    outcome = LangLookup::NoKey;
  }
  if (how) *how = outcome;
  return Finish(Utf8ToUtf16(defaultValue), false, value, bufferChars);
}

// Decodes one sequence at a time. Example: bytes C3 A9 give cp 0x03, then (0x03 << 6) | 0x29 =
// 0xE9, one unit.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    // Stops at the end of the text or at the first byte that is not a continuation byte, which
    // then starts the next sequence.
    for (; j < len && i + j < n; ++j) {
      unsigned char cc = static_cast<unsigned char>(text[i + j]);
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Short, overlong, surrogate and out-of-range sequences are all malformed.
    static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: E0 80 80 decodes to 0, below the 0x800 minimum for three bytes, and gives one
    // U+FFFD for all three; E2 41 gives U+FFFD for E2 and then 'A'.
    if (j < len || cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += j;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair: 0x1F600 - 0x10000 = 0xF600 gives 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate followed by a low one joins into one code point and uses both units: D83D
    // DE00 gives 0x1F600, written as four bytes.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace app
