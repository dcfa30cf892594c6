/*
 * Turns the four lists into a line-based text and back, and keeps that text in a file.
 * SaveListsText writes a header line, one choice line per list, one item line per item with an
 * optional reason line after it, and an end line holding the item count. LoadListsText accepts
 * only text in that order with a matching count, and hands the lists over only when the whole text
 * parses. ReadListsFile wraps the loader and renames a save that fails to load under a timestamped
 * name. LockListsFile gives one process an exclusive lock on a sibling .lock file.
 */
#include "engine/list_store.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/core/run_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {
namespace {

// The first line: the magic and the version of the format.
constexpr char kMagic[] = "PelmarLists";
// LoadListsText rejects any other number on the first line, so a change to the line layout needs a
// new value here.
constexpr int kVersion = 1;
// A save bigger than this is not one of ours.
constexpr int64_t kMaxSaveBytes = 64 * 1024 * 1024;

// A token's position in its table is its enum value. ParseToken returns the index and the parsers
// cast it, while SaveListsText indexes the tables by the cast enum, so the order must follow
// ConvertKind and ItemState.
const char* const kListTokens[] = {"video", "audio", "gif", "merge"};
const char* const kStateTokens[] = {"idle", "queued", "converting", "stopped", "done", "failed"};

// Fields are separated by tabs; a field's own tab, line break and backslash
// are written as \t, \n, \r and \\.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape. A backslash at the very end, or one followed by anything but the four known
// characters, makes the field invalid, so a damaged escape fails the load instead of being read
// literally.
bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// Splits on every tab and keeps empty fields: a, tab, tab, b gives three fields with an empty
// middle one, and a line without a tab, even an empty line, gives one field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // When no tab is left, tab is npos and substr takes the rest of the line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ParseInt(const std::string& s, int min, int max, int* value) {
  // The longest int is a sign and ten digits, so a string over eleven characters fails here before
  // strtol; trailing text, overflow or a value outside [min, max] fail below.
  if (s.empty() || s.size() > 11) return false;
  char* end = nullptr;
  // strtol reports overflow only by setting errno, so it is cleared first.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

template <size_t N>
bool ParseToken(const std::string& s, const char* const (&tokens)[N], int* index) {
  for (size_t i = 0; i < N; ++i)
    if (s == tokens[i]) {
      *index = static_cast<int>(i);
      return true;
    }
  return false;
}

bool ParseList(const std::string& s, ConvertKind* list) {
  int i = 0;
  if (!ParseToken(s, kListTokens, &i)) return false;
  *list = static_cast<ConvertKind>(i);
  return true;
}

// "choice", list, format, preset.
bool ParseChoiceLine(const std::vector<std::string>& f, StoredLists* lists) {
  ConvertKind list;
  ListChoice c;
  if (f.size() != 4 || !ParseList(f[1], &list) || !ParseFormatToken(f[2], &c.format) ||
      !ParsePresetToken(f[3], &c.preset))
    return false;
  // A later choice line for the same list overwrites an earlier one, and a list with no choice
  // line keeps the default ListChoice.
  lists->choices[static_cast<int>(list)] = c;
  return true;
}

// One tag, fourteen token or number fields (list, state, format, preset, three output values, two
// trim and four crop values, keep-ratio) and four escaped strings: 1 + 14 + 4 = 19.
constexpr size_t kItemFields = 19;

bool ParseItemLine(const std::vector<std::string>& f, StoredItem* item) {
  if (f.size() != kItemFields) return false;
  int state = 0, keep = 0;
  // Every number is bounded to 0..2^30, so a negative size or trim fails the item.
  constexpr int kBig = 1 << 30;
  ItemClip& c = item->clip;
  // The comma expressions store the state and keepRatio mid-chain and yield true. The first
  // failing field stops the chain and leaves the item partly filled, which LoadListsText then
  // discards. An empty source also fails.
  return ParseList(f[1], &item->list) && ParseToken(f[2], kStateTokens, &state) &&
         (item->state = static_cast<ItemState>(state), true) &&
         ParseFormatToken(f[3], &item->format) && ParsePresetToken(f[4], &item->preset) &&
         ParseInt(f[5], 0, kBig, &item->outputWidth) &&
         ParseInt(f[6], 0, kBig, &item->outputHeight) &&
         ParseInt(f[7], 0, kBig, &item->outputAudioKbps) &&
         ParseInt(f[8], 0, kBig, &c.trimStart) && ParseInt(f[9], 0, kBig, &c.trimEnd) &&
         ParseInt(f[10], 0, kBig, &c.cropX) && ParseInt(f[11], 0, kBig, &c.cropY) &&
         ParseInt(f[12], 0, kBig, &c.cropWidth) && ParseInt(f[13], 0, kBig, &c.cropHeight) &&
         ParseInt(f[14], 0, 1, &keep) && (c.keepRatio = keep == 1, true) &&
         Unescape(f[15], &item->source) && !item->source.empty() &&
         Unescape(f[16], &item->outputName) && Unescape(f[17], &item->outputDir) &&
         Unescape(f[18], &item->outputPath);
}

// Appends the local time to the second; two saves damaged in the same second get the same name,
// which ReadListsFile resolves with a numbered suffix.
std::string DamagedName(const std::string& path) {
  const platform::LocalTime t = platform::LocalNow();
  return path + platform::Format(".damaged-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day,
                                 t.hour, t.minute, t.second);
}

}  // namespace

std::string SaveListsText(const StoredLists& lists) {
  std::string text = platform::Format("%s\t%d\n", kMagic, kVersion);
  // Each of the four choices is written, one per list in table order.
  for (int k = 0; k < 4; ++k)
    text += platform::Format("choice\t%s\t%s\t%s\n", kListTokens[k],
                             FormatToken(lists.choices[k].format).c_str(),
                             PresetToken(lists.choices[k].preset).c_str());
  for (const StoredItem& i : lists.items) {
    const ItemClip& c = i.clip;
    text += platform::Format(
        "item\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t", kListTokens[static_cast<int>(i.list)],
        kStateTokens[static_cast<int>(i.state)], FormatToken(i.format).c_str(),
        PresetToken(i.preset).c_str(), i.outputWidth, i.outputHeight, i.outputAudioKbps,
        c.trimStart, c.trimEnd, c.cropX, c.cropY, c.cropWidth, c.cropHeight, c.keepRatio ? 1 : 0);
    // The strings are escaped so that a tab or line break in a path cannot split the line.
    text += Escape(i.source) + "\t" + Escape(i.outputName) + "\t" + Escape(i.outputDir) + "\t" +
            Escape(i.outputPath) + "\n";
    // The reason has a line of its own: it may be long, and only a failure has one.
    if (!i.failureReason.empty()) text += "reason\t" + Escape(i.failureReason) + "\n";
  }
  // The last line: a save cut short lacks it, or counts other items.
  text += platform::Format("end\t%zu\n", lists.items.size());
  return text;
}

bool LoadListsText(const std::string& text, StoredLists* lists, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Lines parse into this local copy and *lists is replaced only at the end, so a failure leaves
  // the caller's lists untouched.
  StoredLists read;
  // Since the text ends with a newline, every find below finds one and eol is never npos.
  if (text.empty() || text.back() != '\n') return fail("the save does not end with a whole line");
  size_t pos = 0;
  int number = 0;
  bool ended = false;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++number;
    const std::vector<std::string> f = SplitTabs(line);
    const std::string where = platform::Format("line %d: ", number);
    // Any line after a good end line, even an empty one, fails the load.
    if (ended) return fail(where + "text after the end");
    if (number == 1) {
      int version = 0;
      if (f.size() != 2 || f[0] != kMagic) return fail("not a save of the lists");
      if (!ParseInt(f[1], 0, 1 << 30, &version) || version != kVersion)
        return fail("a save of another version: " + f[1]);
      continue;
    }
    if (f[0] == "choice") {
      if (!ParseChoiceLine(f, &read)) return fail(where + "a bad list choice");
    } else if (f[0] == "item") {
      StoredItem item;
      if (!ParseItemLine(f, &item)) return fail(where + "a bad item");
      read.items.push_back(std::move(item));
    } else if (f[0] == "reason") {
      // A reason must follow an item that has none yet and must be nonempty after unescaping,
      // matching SaveListsText, which writes at most one and only when nonempty.
      if (f.size() != 2 || read.items.empty() || !read.items.back().failureReason.empty() ||
          !Unescape(f[1], &read.items.back().failureReason) ||
          read.items.back().failureReason.empty())
        return fail(where + "a bad reason");
    } else if (f[0] == "end") {
      int count = -1;
      // The count must equal the items read: two item lines followed by an end line of 3 fail,
      // which catches dropped lines.
      if (f.size() != 2 || !ParseInt(f[1], 0, 1 << 30, &count) ||
          count != static_cast<int>(read.items.size()))
        return fail(where + "the end does not count the items");
      ended = true;
    } else {
      return fail(where + "an unknown line");
    }
  }
  // Reached when the text never had an end line.
  if (!ended) return fail("the save is cut short");
  *lists = std::move(read);
  return true;
}

ListsRead ReadListsFile(const std::string& path) {
  ListsRead r;
  // A missing file is not damage: end stays None and the lists stay empty.
  if (!platform::FileExists(path)) return r;
  std::string text;
  // Reading one byte past the limit tells a file over the limit apart from one exactly at it.
  if (!platform::ReadFile(path, &text, kMaxSaveBytes + 1)) {
    r.error = "it cannot be read";
  } else if (static_cast<int64_t>(text.size()) > kMaxSaveBytes) {
    r.error = "it is too big";
  } else if (LoadListsText(text, &r.lists, &r.error)) {
    r.end = ListsRead::End::Loaded;
    return r;
  }
  r.end = ListsRead::End::Damaged;
  r.lists = StoredLists{};
  // Set aside, not removed: what it held may still be read by a person.
  const std::string aside = DamagedName(path);
  // Tries the plain timestamped name, then suffixes -1 to -99. A taken name moves on; any other
  // error stops, leaving the file in place and setAsidePath empty.
  for (int n = 0; n < 100 && r.setAsidePath.empty(); ++n) {
    const std::string name = n == 0 ? aside : aside + platform::Format("-%d", n);
    // Never over an earlier damaged save.
    const int error = platform::MoveWithoutReplacing(AT_FDCWD, path, AT_FDCWD, name);
    if (error == EEXIST) continue;
    if (error != 0) break;
    r.setAsidePath = name;
  }
  app::RunLog("lists: the save %s is damaged (%s); the lists start empty%s%s", path.c_str(),
              r.error.c_str(), r.setAsidePath.empty() ? "" : ", it was set aside as ",
              r.setAsidePath.c_str());
  return r;
}

bool WriteListsFile(const std::string& path, const std::string& text) {
  return platform::WriteFileAtomic(path, text, 0600);
}

// The returned descriptor holds the lock and closing it releases the lock; the lock file itself
// stays on disk.
int LockListsFile(const std::string& path) {
  const std::string lock = path + ".lock";
  // O_NOFOLLOW makes a symbolic link at the lock path fail the open instead of being followed.
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    app::RunLog("lists: the lock %s cannot be made (%s)", lock.c_str(), strerror(errno));
    return -1;
  }
  // LOCK_NB returns at once when another process holds the lock, and that case is not logged.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace engine
