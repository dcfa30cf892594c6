/*
 * Checks the language layer over the language files: locale ids to language ids and back, the
 * start language from the locale, oem.ini and the user's Config.ini, texts of the current language
 * through LangText, base64 keys, skin archives, help page URLs, placeholder filling, and the
 * language files the build put under PELMAR_BIN_DIR. LanguageTest makes AppPaths for the sandboxed
 * program and creates its data folder. SetPaths and SetCurrentLanguageId change process-wide state
 * that later tests would see, so TearDown puts back empty paths and language 0, and the run log
 * test clears its own path.
 */
#include "app/core/language.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_paths.h"
#include "app/core/app_settings.h"
#include "app/core/lang_file.h"
#include "app/core/message_text.h"
#include "app/core/oem_config.h"
#include "app/core/run_log.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/sandbox.h"

using namespace app;
using testsupport::WriteText;

namespace {

class LanguageTest : public testsupport::SandboxTest {
 protected:
  // The sandbox must exist before AppPaths is built from its program path, and the settings are
  // read through those paths.
  void SetUp() override {
    SandboxTest::SetUp();
    paths_ = AppPaths::Build(sandbox().programPath());
    paths_.CreateDataDir();
    settings_.Read(paths_);
  }
  void TearDown() override {
    // Without this reset the next test would still read files of this sandbox.
    SetPaths(AppPaths());
    SetCurrentLanguageId(0);
    SandboxTest::TearDown();
  }
  void WriteLanguage(int languageId, const std::vector<LangSection>& sections) {
    // LanguageFilePath puts files in the install folder's "language" folder, which must exist
    // before the write.
    platform::CreateFolders(paths_.InstallFile("language"));
    std::string error;
    ASSERT_TRUE(WriteLangFile(LanguageFilePath(languageId, paths_.installDir), sections, &error))
        << error;
  }
  AppPaths paths_;
  AppSettings settings_;
};

TEST_F(LanguageTest, LocaleIdsMapToLanguagesAndBack) {
  // The second argument is what lcid 0 maps to, so 0 gives 932 here.
  const int kCurrent = 932;
  // Several lcids share a language: 2070 and 1046 give 860, and 1025, 9217 and 16385 give 864.
  // 1033, 3082 and an unknown id such as 99999 give 0.
  const std::vector<std::pair<int, int>> toLanguage = {
      {0, kCurrent}, {2070, 860}, {1046, 860}, {1036, 863}, {1025, 864}, {9217, 864},
      {16385, 864}, {1049, 866}, {1041, 932}, {2052, 936}, {1028, 950}, {1057, 1057},
      {1031, 1141}, {1034, 1145}, {1042, 1361}, {1033, 0}, {3082, 0}, {99999, 0}};
  for (const auto& [lcid, id] : toLanguage)
    EXPECT_EQ(LanguageIdFromLcid(lcid, kCurrent), id) << lcid;

  // The way back picks one lcid per language: 860 gives 1046, not 2070, and both 0 and 1252 give
  // 1033.
  const std::vector<std::pair<int, int>> toLcid = {
      {0, 1033}, {1252, 1033}, {860, 1046}, {864, 9217}, {936, 2052}, {950, 1028}, {1361, 1042}};
  for (const auto& [id, lcid] : toLcid) EXPECT_EQ(LcidOfLanguage(id), lcid) << id;

  std::set<std::string> files;
  for (const LanguageInfo& l : Languages()) {
    // -1 as the current id keeps lcid 0 from mapping to a real language, so each language must
    // survive the round trip on its own lcid.
    EXPECT_EQ(LanguageIdFromLcid(LcidOfLanguage(l.languageId), -1), l.languageId) << l.name;
    files.insert(l.file);
    // Only languages with a non-empty menu item name are checked against it.
    if (*l.menuItem) {
      EXPECT_EQ(LanguageIdOfMenuItem(l.menuItem), l.languageId) << l.name;
    }
  }
  EXPECT_EQ(files.size(), 12u);
  EXPECT_EQ(LanguageIdOfMenuItem("menuEn"), 0);
  EXPECT_EQ(LanguageIdOfMenuItem(""), -1);
  EXPECT_EQ(LanguageIdOfMenuItem("menuCN"), 936);  // a way back to Simplified Chinese

  // Simplified Chinese has its own texts but the English skin and feedback code.
  EXPECT_STREQ(LanguageOf(936).file, "cn.dat");
  EXPECT_STREQ(LanguageOf(936).skin, "skin_en.skin");
  EXPECT_STREQ(LanguageOf(936).feedbackCode, "en");
  EXPECT_STREQ(LanguageOf(1252).file, "en.dat");
  // An id that is no language gets the English skin.
  EXPECT_STREQ(LanguageOf(-5).skin, "skin_en.skin");
}

TEST_F(LanguageTest, StartLanguageAndSavedLocaleId) {
  const std::string userIni = paths_.DataFile("Config.ini");
  const std::string oemIni = paths_.InstallFile("oem.ini");

  // With nothing stored, the locale's guess decides; only Japanese and
  // Chinese locales pick a language by themselves.
  const std::vector<std::pair<const char*, const char*>> locales = {
      {"ja_JP.UTF-8", "jp.dat"}, {"zh_CN.UTF-8", "cn.dat"}, {"zh_HK.UTF-8", "tr.dat"},
      {"de_DE.UTF-8", "en.dat"}, {"pt_BR.UTF-8", "en.dat"}, {"C", "en.dat"}};
  // LC_ALL is process-wide, so its old value is kept and put back after the loop.
  const char* saved = getenv("LC_ALL");
  const std::string savedAll = saved ? saved : "";
  for (const auto& [locale, file] : locales) {
    setenv("LC_ALL", locale, 1);
    // Neither oem.ini nor Config.ini exists yet, so only the locale decides.
    EXPECT_STREQ(LanguageOf(StartLanguageId(AppPaths::Build(sandbox().programPath()))).file, file)
        << locale;
  }
  if (saved) {
    setenv("LC_ALL", savedAll.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }

  WriteText(oemIni, "[LANG]\nLCID=2070\n");
  EXPECT_EQ(StartLanguageId(paths_), 860);
  // Saving writes the language's own lcid, 1046, to both files, not the 2070 that oem.ini held.
  SaveLanguage(860, settings_, paths_);
  EXPECT_EQ(platform::ProfileGetInt(userIni, "Setting", "LCID", 0), 1046);
  EXPECT_EQ(platform::ProfileGetInt(oemIni, "LANG", "LCID", 0), 1046);

  WriteText(oemIni, "[LANG]\nLCID=1031\n");
  WriteText(userIni, "[Setting]\nLCID=1041\n");
  EXPECT_EQ(StartLanguageId(paths_), 932);  // the user's choice wins
  // An unknown lcid in Config.ini gives 0 rather than falling back to oem.ini's 1031.
  WriteText(userIni, "[Setting]\nLCID=4242\n");
  EXPECT_EQ(StartLanguageId(paths_), 0);

  SaveLanguage(0, settings_, paths_);
  EXPECT_EQ(platform::ProfileGetInt(userIni, "Setting", "LCID", 0), 1033);
}

TEST_F(LanguageTest, LangTextReadsTheCurrentLanguagesFileEachTime) {
  WriteLanguage(0, {{"Text", {{"ProductName", "Converter"}, {"ExceptInfo", "crash %d %X"}}},
                    {"Message", {{"RemoveVideo", "Remove \"%s\"?"}}}});
  WriteLanguage(860, {{"Text", {{"ProductName", "Conversor"}}}});
  SetPaths(paths_);

  SetCurrentLanguageId(860);
  EXPECT_EQ(LangText("ProductName", "Text"), "Conversor");
  // Language 860's file has no Message section, so a key that English has still comes back empty;
  // no other language's file is tried.
  EXPECT_EQ(LangTextB64(langkey::kRemoveVideoB64, "Message"), "");
  // 1252 reads en.dat, the file of language 0.
  SetCurrentLanguageId(1252);
  EXPECT_EQ(LangText("ProductName", "Text"), "Converter");
  EXPECT_EQ(LangText("productname", "Text"), "");
  EXPECT_EQ(LangText("ProductName", "Message"), "");
  EXPECT_EQ(LangTextB64(langkey::kRemoveVideoB64, "Message"), "Remove \"%s\"?");

  // The rewritten file is seen at the very next call, with no reload step.
  WriteLanguage(0, {{"Text", {{"ProductName", "Renamed"}}}});
  EXPECT_EQ(LangText("ProductName", "Text"), "Renamed");
  SetCurrentLanguageId(950);  // no tr.dat here
  // A missing file gives empty texts, unlike a damaged one, which gives the built-in English
  // further down.
  EXPECT_EQ(LangText("ProductName", "Text"), "");
}

TEST_F(LanguageTest, WorkersReadTextsWhileTheLanguageChanges) {
  WriteLanguage(0, {{"Text", {{"ProductName", "Converter"}}}});
  WriteLanguage(860, {{"Text", {{"ProductName", "Conversor"}}}});
  SetPaths(paths_);
  // Atomic because three threads may count at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&wrong] {
      for (int i = 0; i < 100; ++i) {
        std::string name = LangText("ProductName", "Text");
        // Any other value, empty or mixed, means a read saw a switch half done.
        if (name != "Converter" && name != "Conversor") ++wrong;
      }
    });
  }
  for (int i = 0; i < 100; ++i) SetCurrentLanguageId(i % 2 ? 860 : 0);
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LanguageTest, Base64KeysDecodeToTheirNames) {
  const std::vector<std::pair<const char*, const char*>> keys = {
      {langkey::kCannotRecodeB64, "CannotRecode"}, {langkey::kClearVideoB64, "ClearVideo"},
      {langkey::kConfirmCloseB64, "ConfirmClose"}, {langkey::kConfirmStopB64, "ConfirmStop"},
      {langkey::kMergeError2B64, "MergeError2"},   {langkey::kRemoveVideoB64, "RemoveVideo"},
      {langkey::kWaitForConverB64, "WaitForConver"}, {langkey::kHasUpdateB64, "HasUpdate"}};
  for (const auto& [b64, name] : keys) EXPECT_EQ(DecodeBase64(b64), name);
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_EQ(DecodeBase64("QQ"), "A");  // padding is optional
  // Decoding stops at '!', so the characters after it add nothing.
  EXPECT_EQ(DecodeBase64("QUJD!QUJD"), "ABC");
}

TEST_F(LanguageTest, SkinArchiveIsKeptOnlyWhenItExists) {
  OemConfig oem;
  oem.skinFile = "skin_en.skin";
  oem.skinFolder = "/old/";
  // With no archive on disk, false comes back and both fields stay as they were.
  EXPECT_FALSE(SelectSkinArchive(950, paths_.installDir, &oem));
  EXPECT_EQ(oem.skinFile, "skin_en.skin");
  EXPECT_EQ(oem.skinFolder, "/old/");

  platform::CreateFolders(paths_.InstallFile("skin"));
  WriteText(paths_.InstallFile("skin/skin_tr.skin"), "archive");
  WriteText(paths_.InstallFile("skin/skin_en.skin"), "archive");
  EXPECT_TRUE(SelectSkinArchive(950, paths_.installDir, &oem));
  EXPECT_EQ(oem.skinFile, "skin_tr.skin");
  EXPECT_EQ(oem.skinFolder, paths_.installDir + "/skin/");
  // 936 uses skin_en.skin, which is present, so the choice succeeds with the English archive.
  EXPECT_TRUE(SelectSkinArchive(936, paths_.installDir, &oem));
  EXPECT_EQ(oem.skinFile, "skin_en.skin");
}

TEST_F(LanguageTest, WebValuesPointAtTheShippedHelpPage) {
  // The folder is percent-encoded in the file URL: a space becomes %20, '%' becomes %25, so "%23"
  // turns into "%2523", and '?' becomes %3F.
  WebValues tw = LanguageWebValues(950, "/opt/My App%23?");
  EXPECT_EQ(tw.supportUrl, "file:///opt/My%20App%2523%3F/help/index.html");
  EXPECT_EQ(tw.feedbackUrl, tw.supportUrl + "?lang=tw&product_id=1");
  WebValues cn = LanguageWebValues(936, "/opt");
  // 936's feedback code is "en", so its query says lang=en.
  EXPECT_EQ(cn.feedbackUrl, "file:///opt/help/index.html?lang=en&product_id=1");

  OemConfig oem;
  // ApplyLanguageWebValues fills an empty supportLine and also sets the process-wide values that
  // CurrentWebValues returns.
  ApplyLanguageWebValues(1361, paths_, &oem);
  EXPECT_EQ(oem.supportLine, LanguageWebValues(1361, paths_.installDir).supportUrl);
  EXPECT_EQ(CurrentWebValues().feedbackUrl,
            LanguageWebValues(1361, paths_.installDir).feedbackUrl);
  oem.supportLine = "https://partner.example/help";  // oem.ini's own line stays
  ApplyLanguageWebValues(863, paths_, &oem);
  EXPECT_EQ(oem.supportLine, "https://partner.example/help");
  // The feedback address still follows the new language although the support line was kept.
  EXPECT_EQ(CurrentWebValues().feedbackUrl.substr(CurrentWebValues().feedbackUrl.find('?')),
            "?lang=fr&product_id=1");
}

TEST(MessageTextTest, FillsOnlyTheExpectedPlaceholders) {
  // Only the first %s is filled and %% becomes %; a later %s, %n and a lone trailing '%' stay as
  // written.
  const std::vector<std::tuple<std::string, std::string, std::string>> text = {
      {"Remove \"%s\"?", "a.mp4", "Remove \"a.mp4\"?"},
      {"%n%s%s %d %x 100%%", "x", "%nx%s %d %x 100%"},
      {"no placeholder 50%", "x", "no placeholder 50%"},
      {"%s", "%s%n%d", "%s%n%d"},  // the filled-in text is never read as a format
      {"%", "x", "%"},
  };
  for (const auto& [format, arg, want] : text) EXPECT_EQ(FillTextPlaceholder(format, arg), want);

  // Up to two number placeholders are filled, a then b; %n, %s, %p and a width of 123 stay as
  // written and take no number, so in "%123d %d" the 1 goes to the second %d.
  const std::vector<std::tuple<std::string, uint64_t, uint64_t, std::string>> numbers = {
      {"signal %d at 0x%X", 11, 0xDEADBEEF, "signal 11 at 0xDEADBEEF"},
      {"%08x|%5u|%lld", 255, 7, "000000ff|    7|%lld"},
      {"%n %s %p %d %i", 1, 2, "%n %s %p 1 2"},
      {"%llX %lu", 0x7FFD12345678ull, 0, "7FFD12345678 0"},
      {"%123d %d", 1, 2, "%123d 1"},
      {"100%% %d%", 5, 6, "100% 5%"},
  };
  for (const auto& [format, a, b, want] : numbers)
    EXPECT_EQ(FillNumberPlaceholders(format, a, b), want) << format;

  // A cut never leaves half a character.
  char out[5];
  // Four bytes and the NUL fit; "ab" plus the three bytes of the euro sign would need five, so the
  // sign is dropped whole and 2 is returned.
  EXPECT_EQ(FillNumberPlaceholdersInto(out, sizeof out, "ab\u20ac%d", 1, 2), 2u);
  EXPECT_STREQ(out, "ab");
  // The count is of bytes written, not of the full text: "000000001" is cut to four bytes.
  EXPECT_EQ(FillNumberPlaceholdersInto(out, sizeof out, "%09d", 1, 2), 4u);
  EXPECT_STREQ(out, "0000");

  // Only %s and number placeholders are listed, in order; %% and %n are left out.
  EXPECT_EQ(MessagePlaceholders("%s and %08X, 100%%, %n %d"),
            (std::vector<std::string>{"%s", "%08X", "%d"}));
}

// The built language files: every language carries every key the program
// looks up, in its own words, with English's placeholders.
TEST_F(LanguageTest, BuiltFilesHoldEveryKeyWithEnglishsPlaceholders) {
  // Pairs of section and key from every key list, base64 keys decoded; 60 in all.
  std::vector<std::pair<std::string, std::string>> keys;  // section, key
  for (const char* k : langkey::kTextKeys) keys.emplace_back(kSectionText, k);
  for (const char* k : langkey::kMessageKeys) keys.emplace_back(kSectionMessage, k);
  for (const char* k : langkey::kMessageKeysB64) keys.emplace_back(kSectionMessage, DecodeBase64(k));
  for (const char* k : langkey::kSkinKeys) keys.emplace_back(kSectionSkin, k);
  ASSERT_EQ(keys.size(), 60u);

  const std::string installDir = PELMAR_BIN_DIR;
  auto read = [&](int languageId, const std::pair<std::string, std::string>& key,
                  std::string* value) {
    return ReadLangValue(key.first, key.second, "", value, kLangTextChars,
                         LanguageFilePath(languageId, installDir));
  };
  for (const LanguageInfo& l : Languages()) {
    for (const auto& key : keys) {
      std::string english, value;
      // English must hold each key, since every language is compared with it.
      ASSERT_TRUE(read(0, key, &english)) << key.second;
      EXPECT_TRUE(read(l.languageId, key, &value)) << l.name << ": " << key.second;
      EXPECT_FALSE(value.empty()) << l.name << ": " << key.second;
      EXPECT_LT(Utf8ToUtf16(value).size(), kLangTextChars) << l.name << ": " << key.second;
      // Same placeholders in the same order as English, so each translation takes the same
      // arguments.
      EXPECT_EQ(MessagePlaceholders(value), MessagePlaceholders(english))
          << l.name << ": " << key.second << " = " << value;
    }
    std::string merged;
    read(l.languageId, {kSectionText, langkey::kMergeFileName}, &merged);
    EXPECT_EQ(merged.find_first_of("/\\:*?\"<>|\t\n"), std::string::npos) << l.name;
    EXPECT_EQ(merged.find(' '), std::string::npos) << l.name;
  }

  // The formats the program fills in.
  std::string english;
  // English ExceptInfo has two placeholders, neither of them %s, matching the two numbers
  // FillNumberPlaceholders takes.
  read(0, {kSectionText, langkey::kExceptInfo}, &english);
  const std::vector<std::string> numbers = MessagePlaceholders(english);
  EXPECT_EQ(numbers.size(), 2u);
  for (const std::string& p : numbers) EXPECT_NE(p, "%s");
  // These two messages take exactly one %s, the one placeholder FillTextPlaceholder fills.
  for (const char* b64 : {langkey::kCannotRecodeB64, langkey::kRemoveVideoB64}) {
    read(0, {kSectionMessage, DecodeBase64(b64)}, &english);
    EXPECT_EQ(MessagePlaceholders(english), std::vector<std::string>{"%s"});
  }

  // And the program itself reads each language's own file.
  AppPaths bin = paths_;
  // Pointing the install folder at the build output makes LangText read the built files.
  bin.installDir = installDir;
  SetPaths(bin);
  std::set<std::string> names;
  for (const LanguageInfo& l : Languages()) {
    SetCurrentLanguageId(l.languageId);
    names.insert(LangText(langkey::kProductName, kSectionText));
  }
  // Each product name differs from every other, so each language id read a file of its own.
  EXPECT_EQ(names.size(), Languages().size());
}

}  // namespace

namespace {

// A damaged language file once left every text of the window empty. Its
// texts come from the English compiled into the program instead, and the run
// log names the file, once.
TEST_F(LanguageTest, ADamagedLanguageFileGivesTheBuiltInEnglishTexts) {
  std::string built;
  ASSERT_TRUE(platform::ReadFile(std::string(PELMAR_BIN_DIR) + "/language/pt.dat", &built));
  ASSERT_GT(built.size(), 1024u);
  std::string random(4096, '\0');
  // A fixed seed for this linear congruential step gives the same 4096 bytes on every run.
  unsigned seed = 12345;
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"random bytes", random},
      {"cut after the header", built.substr(0, 600)},
      {"cut in half", built.substr(0, built.size() / 2)},
      {"only the signature", built.substr(0, 8)},
  };
  // Language 860 stays current while its file is replaced by each damaged form in turn.
  const std::string file = LanguageFilePath(860, paths_.installDir);
  const std::string log = paths_.DataFile("run.dat");
  SetRunLogPath(log);
  SetPaths(paths_);
  SetCurrentLanguageId(860);
  for (const auto& [name, bytes] : cases) {
    platform::CreateFolders(paths_.InstallFile("language"));
    WriteText(file, bytes);
    // The log is deleted for each case so the once-only check sees this case alone.
    platform::DeleteFile(log);
    EXPECT_EQ(LangText(langkey::kProductName, kSectionText), "Pelmar Video Converter") << name;
    EXPECT_EQ(LangText(langkey::kBtnConverTxt, kSectionText), "Convert") << name;
    EXPECT_EQ(LangTextB64(langkey::kConfirmCloseB64, kSectionMessage),
              BuiltInEnglishText("ConfirmClose", kSectionMessage))
        << name;
    EXPECT_FALSE(LangTextB64(langkey::kConfirmCloseB64, kSectionMessage).empty()) << name;
    // A key that the built-in English lacks stays empty.
    EXPECT_EQ(LangText("NoSuchKey", kSectionText), "") << name;
    const std::string lines = testsupport::ReadText(log);
    const std::string said = "language file " + file + " is damaged";
    const size_t at = lines.find(said);
    EXPECT_NE(at, std::string::npos) << name << ": " << lines;
    // Several lookups above hit the damaged file, yet "damaged" must not appear a second time
    // after the first report.
    EXPECT_EQ(lines.find("damaged", at + said.size()), std::string::npos)
        << name << ": logged twice";
  }
  // Clears the run log path so later tests do not write to this sandbox's log.
  SetRunLogPath("");

  // A sound file still speaks its own language, and a key it lacks stays empty.
  WriteText(file, built);
  EXPECT_NE(LangText(langkey::kProductName, kSectionText), "");
  // A text other than "Convert" shows it came from pt.dat itself and not from the built-in
  // English.
  EXPECT_NE(LangText(langkey::kBtnConverTxt, kSectionText), "Convert");
  EXPECT_EQ(LangText("NoSuchKey", kSectionText), "");
}

// The built-in English is the English text source itself, every key of it.
TEST_F(LanguageTest, TheBuiltInEnglishMatchesTheEnglishLanguageFile) {
  // Text and Message keys are compared, base64 message keys decoded; skin keys are not.
  const std::string english = std::string(PELMAR_BIN_DIR) + "/language/en.dat";
  for (const char* key : langkey::kTextKeys) {
    std::string value;
    ASSERT_TRUE(ReadLangValue(kSectionText, key, "", &value, kLangTextChars, english)) << key;
    EXPECT_EQ(BuiltInEnglishText(key, kSectionText), value) << key;
  }
  std::vector<std::string> messageKeys(std::begin(langkey::kMessageKeys),
                                        std::end(langkey::kMessageKeys));
  for (const char* b64 : langkey::kMessageKeysB64) messageKeys.push_back(DecodeBase64(b64));
  for (const std::string& key : messageKeys) {
    std::string value;
    ASSERT_TRUE(ReadLangValue(kSectionMessage, key, "", &value, kLangTextChars, english)) << key;
    EXPECT_EQ(BuiltInEnglishText(key, kSectionMessage), value) << key;
  }
}

}  // namespace
