// The lists kept between runs: the save's text keeps every field, a damaged
// save is set aside and the lists start empty, and a session that keeps its
// lists puts them back as a person would expect after a restart (a crash
// included): done rows done, waiting rows idle, missing files said so.

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/core/language.h"
#include "app/core/run_log.h"
#include "engine/list_saver.h"
#include "engine/list_session.h"
#include "engine/list_store.h"
#include "media/probe.h"
#include "platform/files.h"
#include "tests/engine/engine_fixture.h"

using namespace engine;
using namespace enginetest;
using media::OutputFormat;
using media::SizePreset;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// Builds a saved row with only its list, state and source set. The output name comes from the
// source path through RemoveExtension and then FileNameOf. Every other field keeps StoredItem's
// defaults.
StoredItem Item(ConvertKind list, ItemState state, const std::string& source) {
  StoredItem i;
  i.list = list;
  i.state = state;
  i.source = source;
  i.outputName = platform::FileNameOf(platform::RemoveExtension(source));
  return i;
}

// Compares, one by one, each field the save holds and tags every mismatch with `what` so a failure
// names its item. A field left out of this list would go unchecked by every round trip below.
void ExpectSame(const StoredItem& a, const StoredItem& b, const std::string& what) {
  EXPECT_EQ(a.list, b.list) << what;
  EXPECT_EQ(a.state, b.state) << what;
  EXPECT_EQ(a.source, b.source) << what;
  EXPECT_EQ(a.outputName, b.outputName) << what;
  EXPECT_EQ(a.format, b.format) << what;
  EXPECT_EQ(a.preset, b.preset) << what;
  EXPECT_EQ(a.outputWidth, b.outputWidth) << what;
  EXPECT_EQ(a.outputHeight, b.outputHeight) << what;
  EXPECT_EQ(a.outputAudioKbps, b.outputAudioKbps) << what;
  EXPECT_EQ(a.clip.trimStart, b.clip.trimStart) << what;
  EXPECT_EQ(a.clip.trimEnd, b.clip.trimEnd) << what;
  EXPECT_EQ(a.clip.cropX, b.clip.cropX) << what;
  EXPECT_EQ(a.clip.cropY, b.clip.cropY) << what;
  EXPECT_EQ(a.clip.cropWidth, b.clip.cropWidth) << what;
  EXPECT_EQ(a.clip.cropHeight, b.clip.cropHeight) << what;
  EXPECT_EQ(a.clip.keepRatio, b.clip.keepRatio) << what;
  EXPECT_EQ(a.outputDir, b.outputDir) << what;
  EXPECT_EQ(a.outputPath, b.outputPath) << what;
  EXPECT_EQ(a.failureReason, b.failureReason) << what;
}

// A save of every list with names no line format takes lightly.
StoredLists EveryField() {
  // The four choice slots are indexed like ConvertKind cast from 0 to 3. A save with choices[0]
  // and choices[1] set comes back as Choice(Video) and Choice(Audio) in the restore test.
  StoredLists lists;
  lists.choices[0] = {OutputFormat::Mkv, SizePreset::Size720};
  lists.choices[1] = {OutputFormat::Mp3, SizePreset::Audio128};
  lists.choices[2] = {OutputFormat::Gif, SizePreset::Origin};
  lists.choices[3] = {OutputFormat::Mp4, SizePreset::Parts};
  // The source mixes a single and a doubled backslash, so the escape must keep them apart. The
  // damaged-save cases also look for this item's escaped backslash in the saved text.
  StoredItem done = Item(ConvertKind::Video, ItemState::Done, "/v/a\\b\\\\c.mp4");
  // A newline, tab, backslash and carriage return in one name: written raw, each would split the
  // line or be misread on load.
  done.outputName = "line\none\ttab\\back\rret";
  done.format = OutputFormat::Hevc;
  done.preset = SizePreset::Size1080;
  done.outputWidth = 1920;
  done.outputHeight = 1080;
  // Each clip field gets a distinct value, so two fields swapped on save or load show up as a
  // mismatch.
  done.clip = {1, 7, 2, 4, 316, 236, false};
  done.outputDir = "/out/dir with space/";
  done.outputPath = "/out/dir with space/line\none.mp4";
  // A non-ASCII UTF-8 path must come back byte for byte.
  StoredItem failed = Item(ConvertKind::Audio, ItemState::Failed, "/v/Ünïcødé 日本語 ✓.m4a");
  failed.format = OutputFormat::Flac;
  failed.preset = SizePreset::Origin;
  failed.outputAudioKbps = 256;
  failed.failureReason = "the transcoder said:\nInvalid data\\found \"here\"\t(1)";
  // "\\n" here is a backslash followed by n, not a line break, so the loader must not turn it into
  // one.
  StoredItem converting = Item(ConvertKind::Gif, ItemState::Converting, "/v/\\n not a break.mov");
  converting.format = OutputFormat::Gif;
  StoredItem queued = Item(ConvertKind::Merge, ItemState::Queued, "/v/part\\t.mp4");
  // A trailing backslash and an empty output name check escaping at the very end of a field and an
  // empty field between tabs.
  StoredItem stopped = Item(ConvertKind::Merge, ItemState::Stopped, "/v/endswith\\");
  stopped.outputName = "";
  // Six rows in six different states, spread over all four lists.
  lists.items = {done, failed, converting, queued, stopped,
                 Item(ConvertKind::Video, ItemState::Idle, "/v/plain.avi")};
  return lists;
}

// The sessions here make no covers: what the lists keep does not hang on
// them, and the decoder's own threads are not the subject.
class ListStoreTest : public EngineTest {
 protected:
  // Each test has its own save path in the fixture's data folder and its own run log. The
  // damaged-save test reads that log for its notice.
  void SetUp() override {
    EngineTest::SetUp();
    save_ = paths_.DataFile(kListsSaveName);
    app::SetRunLogPath(paths_.DataFile("run.dat"));
  }
  // Resets the run log path that SetUp pointed into this test's data folder, before the base
  // teardown runs.
  void TearDown() override {
    app::SetRunLogPath("");
    EngineTest::TearDown();
  }
  // Drains until every item of the session was analysed and its report handled.
  void WaitForAnalysis(ListSession& session) {
    // The 60-second cap ends the loop even if some analysis never reports. The expectations that
    // follow then show what was left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      // `all` is worked out before the drain. The loop therefore drains at least once after the
      // last item was seen analysed, and the drain after the loop handles reports posted just
      // before.
      bool all = true;
      for (int k = 0; k < 4; ++k)
        for (const ItemPtr& item : session.Items(static_cast<ConvertKind>(k)))
          all = all && item->analysed.load();
      session.WaitAndDrain(50);
      if (all || std::chrono::steady_clock::now() > end) break;
    }
    session.WaitAndDrain(50);
  }
  // Parses the current save text. A parse failure fails the calling test with the loader's error,
  // but the lists are still returned.
  StoredLists ReadSave() {
    StoredLists lists;
    std::string error;
    EXPECT_TRUE(LoadListsText(ReadText(save_), &lists, &error)) << error;
    return lists;
  }
  std::string save_;
};

TEST_F(ListStoreTest, TheSaveKeepsEveryFieldOfEveryList) {
  const StoredLists lists = EveryField();
  // The expected newline count is fixed by the four choices and six items. Any field whose own
  // break went out unescaped would raise it.
  const std::string text = SaveListsText(lists);
  // One item a line: no field's own break or tab splits it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 4 + 6 + 1 + 1);
  StoredLists back;
  std::string error;
  ASSERT_TRUE(LoadListsText(text, &back, &error)) << error;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(back.choices[k].format, lists.choices[k].format) << k;
    EXPECT_EQ(back.choices[k].preset, lists.choices[k].preset) << k;
  }
  ASSERT_EQ(back.items.size(), lists.items.size());
  for (size_t i = 0; i < lists.items.size(); ++i)
    ExpectSame(back.items[i], lists.items[i], "item " + std::to_string(i));
  // Saving what was loaded must give the same text byte for byte, so here load and save undo each
  // other exactly.
  EXPECT_EQ(SaveListsText(back), text);

  // The file: whole, private, and read back the same.
  ASSERT_TRUE(WriteListsFile(save_, text));
  struct stat st;
  ASSERT_EQ(stat(save_.c_str(), &st), 0);
  // Only the owner may read or write the file: the permission bits masked with 0777 must equal
  // 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ListsRead read = ReadListsFile(save_);
  ASSERT_EQ(read.end, ListsRead::End::Loaded) << read.error;
  EXPECT_EQ(SaveListsText(read.lists), text);
  // A file that does not exist reads as None, which is kept apart from Loaded and from a damaged
  // read.
  EXPECT_EQ(ReadListsFile(path("none")).end, ListsRead::End::None);
}

TEST_F(ListStoreTest, ADamagedSaveIsSetAsideAndTheListsStartEmpty) {
  const std::string good = SaveListsText(EveryField());
  // The inner find locates the first item line's newline. The outer find, starting one past it,
  // locates the second, and the final +1 lands on that line's first character.
  const size_t secondItem = good.find("\nitem\t", good.find("\nitem\t") + 1) + 1;
  // Copies the good text and replaces only the first occurrence of `from`. Each `from` used below
  // occurs in the good text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Every case must be refused, from empty text to an end line whose count disagrees with the six
  // items. The binary text is built with an explicit length of 18 so its embedded NUL byte is
  // kept.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not ours", "[Setting]\nOpenTutorial=0\n"},
      {"another version", replaced("PelmarLists\t1", "PelmarLists\t2")},
      {"cut in a line", good.substr(0, secondItem + 20)},
      {"cut after a line", good.substr(0, secondItem)},
      {"no end", good.substr(0, good.rfind("end\t"))},
      {"an unknown line", replaced("\nend\t", "\nwhat\tever\nend\t")},
      {"an unknown state", replaced("item\tvideo\tdone\t", "item\tvideo\tfinished\t")},
      {"an unknown format", replaced("choice\tvideo\tmkv", "choice\tvideo\tmkv2")},
      {"a bad number", replaced("\t1920\t1080\t", "\t1920x\t1080\t")},
      {"a bad escape", replaced("a\\\\b", "a\\qb")},
      {"a missing field", replaced("\t/out/dir with space/\t", "\t")},
      {"more items than counted", replaced("\nend\t6", "\nend\t5")},
      {"text after the end", good + "item\n"},
      {"binary", std::string("PelmarLists\t1\n\0\xff\xfe\n", 18)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredLists ignored;
    // The loader is given no error sink here, so a null error pointer must be accepted.
    EXPECT_FALSE(LoadListsText(c.text, &ignored, nullptr));
    // Removes the run log and any set-aside file left by the previous case. The checks on the log
    // and on the set-aside name then see this case alone.
    platform::DeleteFile(paths_.DataFile("run.dat"));
    for (const std::string& name : platform::ListFolder(paths_.dataDir))
      if (name.rfind("lists.save.damaged-", 0) == 0) platform::DeleteFile(paths_.DataFile(name));
    // Written raw rather than through WriteListsFile, so texts the saver would never produce still
    // reach the file.
    WriteText(save_, c.text);

    ListSession session(nullptr, dirs_);

    session.SetMakeCovers(false);
    // Finding the save damaged, KeepLists moves it aside, logs that, and leaves every list empty.
    const ListSession::KeptLists kept = session.KeepLists(save_);
    EXPECT_TRUE(kept.damaged);
    EXPECT_EQ(kept.restored, 0);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(session.Items(static_cast<ConvertKind>(k)).empty());
    // Beside the save, named by the time, holding what the save held.
    const std::string aside = platform::FileNameOf(kept.setAsidePath);
    EXPECT_EQ(platform::ParentDir(kept.setAsidePath), paths_.dataDir);
    // The name is checked for its length against a template, then its prefix, then that only
    // digits and dashes follow from index 19, the prefix's length.
    ASSERT_EQ(aside.size(), std::string("lists.save.damaged-20261212-123456").size()) << aside;
    EXPECT_EQ(aside.rfind("lists.save.damaged-", 0), 0u) << aside;
    EXPECT_EQ(aside.find_first_not_of("0123456789-", 19), std::string::npos) << aside;
    // The set-aside file holds exactly the bytes the damaged save held, the binary case included.
    EXPECT_EQ(ReadText(kept.setAsidePath), c.text);
    const std::string log = ReadText(paths_.DataFile("run.dat"));
    EXPECT_NE(log.find("damaged"), std::string::npos) << log;
    EXPECT_NE(log.find(aside), std::string::npos) << log;
    // The new save is a whole one, of empty lists.
    session.Shutdown();
    EXPECT_TRUE(ReadSave().items.empty());
  }
}

TEST_F(ListStoreTest, ASavedSessionComesBackAsAPersonExpects) {
  const std::string video = Media("clip.mp4", testsupport::Clip(4, 320, 240));
  const std::string sound = Media("tune ü.m4a", testsupport::Clip(2, 0, 0));
  // made.mp4 plays the part of a converted output that still exists on disk.
  const std::string made = Media("made.mp4", testsupport::Clip(1, 160, 120));
  StoredLists lists;
  lists.choices[0] = {OutputFormat::Mkv, SizePreset::Origin};
  StoredItem done = Item(ConvertKind::Video, ItemState::Done, video);
  done.format = OutputFormat::Mkv;
  done.outputName = "my name";
  done.outputDir = out_;
  done.outputPath = made;
  StoredItem converting = Item(ConvertKind::Video, ItemState::Converting, video);
  converting.format = OutputFormat::Mkv;
  converting.clip = {1, 3, 0, 0, 320, 240, true};  // kept seconds 1 to 3
  converting.outputName = "../elsewhere";  // no rename takes it: the file's own name instead
  StoredItem queued = Item(ConvertKind::Audio, ItemState::Queued, sound);
  queued.format = OutputFormat::Mp3;
  queued.preset = SizePreset::Audio128;
  StoredItem failed = Item(ConvertKind::Audio, ItemState::Failed, sound);
  failed.format = OutputFormat::Mp3;
  failed.preset = SizePreset::Audio128;
  failed.failureReason = "the disk was full";
  // This path is never created, so the row's source is missing.
  StoredItem gone = Item(ConvertKind::Gif, ItemState::Idle, path("deleted since.mp4"));
  gone.format = OutputFormat::Gif;
  // Its source is missing but its converted file exists.
  StoredItem goneDone = Item(ConvertKind::Video, ItemState::Done, path("converted then deleted.mp4"));
  goneDone.outputPath = made;
  // A merge part's converted file lived in the scratch folder, emptied since.
  StoredItem part = Item(ConvertKind::Merge, ItemState::Done, video);
  part.outputPath = dirs_.scratch + "merge_1_2.mp4";
  lists.choices[1] = {OutputFormat::Mp3, SizePreset::Audio128};
  // Rows come back per list in save order. The video list is done, converting, goneDone; the audio
  // list is queued, failed.
  lists.items = {done, converting, goneDone, queued, failed, gone, part};
  ASSERT_TRUE(WriteListsFile(save_, SaveListsText(lists)));

  ListSession session(nullptr, dirs_);

  session.SetMakeCovers(false);
  const ListSession::KeptLists kept = session.KeepLists(save_);
  EXPECT_FALSE(kept.damaged);
  // All seven rows are counted as restored, including those whose source or output is missing.
  EXPECT_EQ(kept.restored, 7);
  EXPECT_EQ(session.Choice(ConvertKind::Video).format, OutputFormat::Mkv);
  EXPECT_EQ(session.Choice(ConvertKind::Audio).preset, SizePreset::Audio128);
  // The expectations below run only after every row's analysis report has been handled.
  WaitForAnalysis(session);

  const std::vector<ItemPtr>& videos = session.Items(ConvertKind::Video);
  ASSERT_EQ(videos.size(), 3u);
  EXPECT_EQ(videos[0]->state.load(), ItemState::Done);
  EXPECT_EQ(videos[0]->outputPath, made);
  EXPECT_EQ(videos[0]->outputName, "my name");
  EXPECT_EQ(videos[0]->outputDir, out_);
  EXPECT_EQ(videos[0]->outputExtension, "mkv");
  EXPECT_EQ(videos[1]->outputName, "clip");
  // A row that was converting when the save was written comes back idle, since no job runs for it
  // now.
  EXPECT_EQ(videos[1]->state.load(), ItemState::Idle);
  EXPECT_EQ(videos[1]->trimStart, 1);  // the clip outlived the new analysis
  EXPECT_EQ(videos[1]->trimEnd, 3);
  EXPECT_EQ(videos[1]->KeptSeconds(), 2);
  EXPECT_EQ(videos[2]->state.load(), ItemState::Done) << "a result stays without its source";
  EXPECT_EQ(videos[2]->outputPath, made);
  const std::vector<ItemPtr>& sounds = session.Items(ConvertKind::Audio);
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0]->sourcePath, sound);
  EXPECT_EQ(sounds[0]->state.load(), ItemState::Idle);
  EXPECT_EQ(sounds[0]->outputExtension, "mp3");
  EXPECT_EQ(sounds[1]->state.load(), ItemState::Failed);
  EXPECT_EQ(sounds[1]->failureReason, "the disk was full");
  const std::vector<ItemPtr>& gifs = session.Items(ConvertKind::Gif);
  ASSERT_EQ(gifs.size(), 1u);
  // An idle row whose source is missing is marked failed, with the built-in English SourceMissing
  // text as its reason.
  EXPECT_EQ(gifs[0]->state.load(), ItemState::Failed);
  EXPECT_EQ(gifs[0]->failureReason, app::BuiltInEnglishText("SourceMissing", "Text"));
  // Guards against passing only because both strings are empty.
  EXPECT_FALSE(gifs[0]->failureReason.empty());
  ASSERT_EQ(session.Items(ConvertKind::Merge).size(), 1u);
  // The done merge part whose scratch output is gone comes back idle, with its output path
  // cleared.
  EXPECT_EQ(session.Items(ConvertKind::Merge)[0]->state.load(), ItemState::Idle);
  EXPECT_EQ(session.Items(ConvertKind::Merge)[0]->outputPath, "");

  // Written again at once as it came back: nothing waits any more.
  StoredLists now = ReadSave();
  // The indexes follow the save order: 1 is the row that was converting, 5 the GIF row whose
  // source is missing.
  ASSERT_EQ(now.items.size(), 7u);
  EXPECT_EQ(now.items[1].state, ItemState::Idle);
  EXPECT_EQ(now.items[1].clip.trimStart, 1);
  EXPECT_EQ(now.items[5].state, ItemState::Failed);

  // The file comes back: the row may convert again.
  session.Shutdown();
  // Copies the video's bytes to the missing path, so the next session finds the source again.
  WriteText(path("deleted since.mp4"), ReadText(video));
  ListSession again(nullptr, dirs_);
  again.SetMakeCovers(false);
  again.KeepLists(save_);
  WaitForAnalysis(again);
  ASSERT_EQ(again.Items(ConvertKind::Gif).size(), 1u);
  // The row failed only for its missing source goes back to idle, and its reason is cleared.
  EXPECT_EQ(again.Items(ConvertKind::Gif)[0]->state.load(), ItemState::Idle);
  EXPECT_EQ(again.Items(ConvertKind::Gif)[0]->failureReason, "");
}

TEST_F(ListStoreTest, TheListsAreSavedAsTheyChangeAndClearIsSavedAtOnce) {
  const std::string video = Media("a.mp4", testsupport::Clip(1, 160, 120));
  const std::string other = Media("b.mp4", testsupport::Clip(1, 160, 120));
  {
    ListSession session(nullptr, dirs_);
    session.SetMakeCovers(false);
    // With no save yet, nothing is restored, but an empty, loadable save is written at once.
    EXPECT_EQ(session.KeepLists(save_).restored, 0);
    EXPECT_TRUE(ReadSave().items.empty());
    session.AddFiles(ConvertKind::Video, {video, other});
    ItemPtr first = session.Items(ConvertKind::Video)[0];
    std::string error;
    ASSERT_TRUE(session.RenameItem(*first, "renamed ✓", &error)) << error;
    session.AddFiles(ConvertKind::Merge, {video});
    // The saver writes within about a second, without a drain or a shutdown.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    StoredLists seen;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen = ReadSave();
      if (seen.items.size() == 3 && seen.items[0].outputName == "renamed ✓") break;
    }
    ASSERT_EQ(seen.items.size(), 3u);
    EXPECT_EQ(seen.items[0].outputName, "renamed ✓");
    EXPECT_EQ(seen.items[2].list, ConvertKind::Merge);

    // Cleared: in the save before the call returns.
    session.ClearList(ConvertKind::Video);
    seen = ReadSave();
    ASSERT_EQ(seen.items.size(), 1u);
    EXPECT_EQ(seen.items[0].list, ConvertKind::Merge);
    // This add is never waited for. The session's destructor at the end of the block must write
    // it, which the restored count of 2 (merge plus audio) shows.
    session.AddFiles(ConvertKind::Audio, {video});
    // The last change reaches the save at the end, however soon it comes.
  }
  ListSession back(nullptr, dirs_);
  back.SetMakeCovers(false);
  EXPECT_EQ(back.KeepLists(save_).restored, 2);
  EXPECT_EQ(back.Items(ConvertKind::Audio).size(), 1u);
  EXPECT_EQ(back.Items(ConvertKind::Merge).size(), 1u);
  EXPECT_TRUE(back.Items(ConvertKind::Video).empty());
}

TEST_F(ListStoreTest, AConvertedItemComesBackDoneWithItsFile) {
  const std::string video = Media("a.mp4", testsupport::Clip(1, 160, 120));
  std::string made;
  {
    ListSession session(nullptr, dirs_);
    session.SetMakeCovers(false);
    session.KeepLists(save_);
    session.AddFiles(ConvertKind::Video, {video});
    // A real conversion, so the saved row comes from a finished job and not from a hand-made save.
    ASSERT_EQ(session.StartList(ConvertKind::Video, out_), StartResult::Started);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const ItemPtr item = session.Items(ConvertKind::Video)[0];
    // Drains until the row is done or failed, or 120 seconds have passed.
    while (item->state.load() != ItemState::Done && item->state.load() != ItemState::Failed &&
           std::chrono::steady_clock::now() < end)
      session.WaitAndDrain(50);
    ASSERT_EQ(item->state.load(), ItemState::Done) << item->failureReason;
    made = item->outputPath;
    ASSERT_TRUE(platform::FileExists(made));
  }
  ListSession back(nullptr, dirs_);
  back.SetMakeCovers(false);
  back.KeepLists(save_);
  ASSERT_EQ(back.Items(ConvertKind::Video).size(), 1u);
  const ItemPtr item = back.Items(ConvertKind::Video)[0];
  // The row comes back done, with the output path and folder its job used.
  EXPECT_EQ(item->state.load(), ItemState::Done);
  EXPECT_EQ(item->outputPath, made);
  EXPECT_EQ(item->outputDir, out_);
}

// A start at once, before the session has heard of the new analysis, still
// converts only the range the item came back with.
TEST_F(ListStoreTest, AClipThatCameBackHoldsForAStartAtOnce) {
  // A four-second clip saved with a trim of 1 to 3 is started right after KeepLists, without
  // waiting for analysis.
  const std::string video = Media("four.mp4", testsupport::Clip(4, 320, 240));
  StoredLists lists;
  StoredItem item = Item(ConvertKind::Video, ItemState::Idle, video);
  item.clip = {1, 3, 0, 0, 320, 240, true};
  lists.items = {item};
  ASSERT_TRUE(WriteListsFile(save_, SaveListsText(lists)));
  ListSession session(nullptr, dirs_);
  session.SetMakeCovers(false);
  ASSERT_EQ(session.KeepLists(save_).restored, 1);
  ASSERT_EQ(session.StartList(ConvertKind::Video, out_), StartResult::Started);
  const ItemPtr back = session.Items(ConvertKind::Video)[0];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (back->state.load() != ItemState::Done && back->state.load() != ItemState::Failed &&
         std::chrono::steady_clock::now() < end)
    session.WaitAndDrain(50);
  ASSERT_EQ(back->state.load(), ItemState::Done) << back->failureReason;
  media::MediaInfo made;
  ASSERT_TRUE(media::ProbeMedia(back->outputPath, made).usable);
  // The made file must last trimEnd minus trimStart, so 3 − 1 = 2 seconds.
  EXPECT_EQ(made.durationSeconds, 2);
}

// Two windows at once (two desktop sessions of one user): the first keeps
// the save, the second's lists are its own and never overwrite it.
TEST_F(ListStoreTest, OnlyOneSessionAtATimeKeepsTheSave) {
  const std::string video = Media("a.mp4", testsupport::Clip(1, 160, 120));
  ListSession first(nullptr, dirs_);
  first.SetMakeCovers(false);
  // The first session to call KeepLists on the save takes it.
  EXPECT_FALSE(first.KeepLists(save_).keptElsewhere);
  first.AddFiles(ConvertKind::Video, {video});
  {
    ListSession second(nullptr, dirs_);
    second.SetMakeCovers(false);
    const ListSession::KeptLists kept = second.KeepLists(save_);
    // While the first still holds the save, a second session restores nothing. Its adds and its
    // clear never reach the file.
    EXPECT_TRUE(kept.keptElsewhere);
    EXPECT_EQ(kept.restored, 0);
    second.AddFiles(ConvertKind::Audio, {video, video});
    second.ClearList(ConvertKind::Video);
  }
  first.Shutdown();
  // After the first session's Shutdown the save holds only its one video row; the second's two
  // audio rows and its clear left no trace.
  StoredLists saved = ReadSave();
  ASSERT_EQ(saved.items.size(), 1u);
  EXPECT_EQ(saved.items[0].list, ConvertKind::Video);
  // Once the first has ended, the next one keeps it.
  ListSession next(nullptr, dirs_);
  next.SetMakeCovers(false);
  const ListSession::KeptLists kept = next.KeepLists(save_);
  EXPECT_FALSE(kept.keptElsewhere);
  EXPECT_EQ(kept.restored, 1);
}

// The saver writes at most once per interval while texts keep coming, and
// the last text always reaches the file.
TEST_F(ListStoreTest, TheSaverWritesTheNewestTextAtMostOncePerInterval) {
  // An interval no run of this test reaches: whatever the machine's load,
  // only the first text (at once) and the last (at the stop) may be written.
  ListSaver saver(save_, std::chrono::hours(1));
  // Offers 50 texts, each a one-row list whose source is /v/ followed by the offer's number.
  int offered = 0;
  while (offered < 50) {
    StoredLists lists;
    lists.items.push_back(Item(ConvertKind::Video, ItemState::Idle, "/v/" + std::to_string(++offered)));
    saver.Offer(SaveListsText(lists));
    if (offered == 1) {
      // Waits up to 1000 × 10 ms for the first text to be written.
      for (int i = 0; i < 1000 && saver.Writes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(saver.Writes(), 1) << "the first text is written at once";
    }
  }
  // Stop writes the newest pending text, so two writes happen in all.
  saver.Stop();
  EXPECT_EQ(saver.Writes(), 2);  // the first at once, then none in the interval, and the last
  // The file holds the last text offered, /v/50, and not any text in between.
  EXPECT_EQ(ReadSave().items.at(0).source, "/v/" + std::to_string(offered));
}

}  // namespace
