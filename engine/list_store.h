// The four lists as they are kept between runs of the window: a versioned,
// line-based text ("lists.save" in the data folder). Pure text functions for
// the format, and the file handling around them: a save that a damaged read
// sets aside instead of losing or trusting.
#pragma once

#include <string>
#include <vector>

#include "engine/format_catalog.h"
#include "engine/item_clip.h"
#include "engine/video_item.h"

namespace engine {

// One item as it is kept: what the user chose and how its last run ended.
// The facts of the file itself are read again at the next start.
struct StoredItem {
  ConvertKind list = ConvertKind::Video;
  ItemState state = ItemState::Idle;
  std::string source;      // the file the user added (a cache file itself)
  std::string outputName;  // the name the user gave the output
  media::OutputFormat format = media::OutputFormat::Mp4;
  media::SizePreset preset = media::SizePreset::Origin;
  int outputWidth = 0;
  int outputHeight = 0;
  int outputAudioKbps = 0;
  // The range and crop; all zero when the file's length and frame were
  // not known yet (the whole file).
  ItemClip clip;
  std::string outputDir;      // the folder of its last start
  std::string outputPath;     // Done: the file that was made
  std::string failureReason;  // Failed: why
};

struct StoredLists {
  ListChoice choices[4];
  std::vector<StoredItem> items;  // each list's in its order
};

// The text of the save.
std::string SaveListsText(const StoredLists& lists);
// The lists of a save's text; false with why not (for the run log) when it
// is not one whole save of this version.
bool LoadListsText(const std::string& text, StoredLists* lists, std::string* error);

// The save file's content, or why it could not be had.
struct ListsRead {
  enum class End { None, Loaded, Damaged };
  End end = End::None;       // None: no save yet
  StoredLists lists;         // Loaded
  std::string error;         // Damaged: why
  std::string setAsidePath;  // Damaged: where the file went; "" when it could not move
};

// Reads the save at `path`. A damaged one (unreadable, another version, a bad
// or missing line) is renamed to "<path>.damaged-YYYYmmdd-HHMMSS" beside it,
// with a run log line, and nothing is loaded.
ListsRead ReadListsFile(const std::string& path);
// Writes the save whole or not at all (mode 0600); false when it could not.
bool WriteListsFile(const std::string& path, const std::string& text);

// The lock that makes one process the keeper of the save at `path`: a lock
// on "<path>.lock", held until the descriptor is closed (or the process
// ends, however). -1 when another process holds it, or it cannot be had.
int LockListsFile(const std::string& path);

}  // namespace engine
