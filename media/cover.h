// Cover thumbnails: rendered in this process with the FFmpeg libraries, or by
// the transcoder when that cannot read the file.
#pragma once

#include <string>
#include <vector>

#include "media/media_info.h"

namespace platform {
class Process;
}

namespace media {

// The transcoder's arguments that render one picture of source into
// coverPath (at coverSeekSeconds, scaled to 1194x768). The source is read
// through the file protocol only, by the demuxer inputFormat names.
// toneMap: the filter steps of a high dynamic range source (ToneMapSteps),
// run on the pictured frame only; "" for others.
std::vector<std::string> CoverCommand(const std::string& transcoder, const std::string& source,
                                      const std::string& inputFormat, int coverSeekSeconds,
                                      const std::string& coverPath,
                                      const std::string& toneMap = std::string());

// What became of a cover rendered in this process.
enum class CoverRender {
  Made,        // the picture is at coverPath
  NoPicture,   // the file has no picture stream: the transcoder would make none either
  Stopped,     // the process object was killed: nothing written
  Unreadable,  // not made here (the transcoder may): nothing written
};

// The picture CoverCommand renders (the same frame, turned upright as the
// transcoder turns it, 1194x768 by the same scaler, written by the same PNG
// encoder) made with the FFmpeg libraries in this process, into coverPath.
// The file is opened again as the probe opened it, by the demuxer
// info.inputFormat names. A source that needs tone mapping, an odd turn or
// a choice between several pictures is left to the transcoder (Unreadable).
// Gives up with Stopped as soon as stop.killed(), also while reading.
CoverRender RenderCover(const std::string& source, const MediaInfo& info,
                        const std::string& coverPath, const platform::Process& stop);

// Reuses info.coverPath when that file exists; otherwise names a new cover
// "<coverDir>/<title>_<microseconds>.png", stores it in info.coverPath and
// renders it (RenderCover); when that cannot read the file, runs the
// transcoder in process (which another thread may kill, also before the
// child starts) until it ends. True when the cover file exists afterwards; a
// killed or failed run leaves no picture behind. A source without a probed
// format (info.inputFormat), or one whose demuxer reads beyond the file, gets
// no cover and no transcoder run.
bool MakeCover(const std::string& source, MediaInfo& info, const std::string& coverDir,
               const std::string& workDir, platform::Process& process);

}  // namespace media
