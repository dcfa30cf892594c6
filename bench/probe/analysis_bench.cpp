// The analysis of many files as the window runs it (facts and covers, one
// analysis worker), for bench/engine/analysis.sh, which times it against a
// plain loop of the transcoder's cover commands.
//
//   analysis_bench --analyse FILE...          analyse; print what was made
//   analysis_bench --cover-commands DIR FILE...
//                                             the transcoder's cover command
//                                             of each file, writing into DIR,
//                                             one shell line each
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/start_up.h"
#include "engine/command.h"
#include "engine/list_session.h"
#include "engine/work_dirs.h"
#include "media/cover.h"
#include "media/probe.h"
#include "media/tone_map.h"
#include "media/transcoder.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Analyse's wait loop ends once this count reaches the number of items, so it counts on one
// OnItemInfo call per item.
struct Counter : engine::SessionListener {
  int analysed = 0;
  void OnItemInfo(engine::VideoItem& /*item*/) override { ++analysed; }
};

// Returns 0 only when every file given on the command line got a non-empty cover; e.g. 10 files
// with 9 covers exit with 1, even when none was unreadable.
int Analyse(const std::vector<std::string>& files) {
  const app::AppPaths paths = app::StartUp();
  // The work folders are named after this process's id, so two runs at once do not share them.
  const engine::EngineDirs dirs = engine::EngineDirs::ForApp(paths).ForProcess(
      platform::Format("analysis-bench-%d", static_cast<int>(getpid())));
  if (!dirs.Ensure()) {
    fprintf(stderr, "analysis_bench: no private temporary folder\n");
    return 1;
  }
  Counter counter;
  int covers = 0, failed = 0;
  {
    // The session is destroyed at the end of this block, before RemoveAll deletes the folders it
    // worked in.
    engine::ListSession session(&counter, dirs);
    session.SetMakeCovers(true);
    const std::vector<engine::ItemPtr> items =
        session.AddFiles(engine::ConvertKind::Video, files);
    while (counter.analysed < static_cast<int>(items.size())) session.WaitAndDrain(20);
    for (const engine::ItemPtr& item : items) {
      if (!item->analysisError.empty()) ++failed;
      // A cover counts only when its file exists with more than zero bytes.
      if (!item->coverPath.empty() && platform::FileSize(item->coverPath) > 0) ++covers;
    }
  }
  dirs.RemoveAll();
  printf("analysed %d files: %d covers, %d unreadable\n", counter.analysed, covers, failed);
  return covers == static_cast<int>(files.size()) ? 0 : 1;
}

// Prints one shell line per file; at the first file that cannot be probed it stops with 1, and the
// lines already printed stay on stdout.
int CoverCommands(const std::string& dir, const std::vector<std::string>& files) {
  const std::string transcoder = media::TranscoderPath();
  int n = 0;
  for (const std::string& file : files) {
    media::MediaInfo info;
    media::FillFromPath(file, info);
    if (!media::ProbeMedia(file, info).usable) {
      fprintf(stderr, "analysis_bench: cannot read %s\n", file.c_str());
      return 1;
    }
    // Output names follow the order of the files: cover0.png, cover1.png and so on.
    const std::vector<std::string> args = media::CoverCommand(
        transcoder, file, info.inputFormat, info.coverSeekSeconds,
        platform::JoinPath(dir, platform::Format("cover%d.png", n++)), media::ToneMapSteps(info));
    std::string line;
    // Each argument is shell-quoted and joined by single spaces, with no space before the first.
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + engine::ShellQuote(arg);
    printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

// --analyse needs at least one file and --cover-commands a folder and at least one file; anything
// else prints the usage and exits with 2.
int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--analyse") == 0)
    return Analyse(std::vector<std::string>(argv + 2, argv + argc));
  if (argc >= 4 && strcmp(argv[1], "--cover-commands") == 0)
    return CoverCommands(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  fprintf(stderr, "usage: analysis_bench --analyse FILE... | --cover-commands DIR FILE...\n");
  return 2;
}
