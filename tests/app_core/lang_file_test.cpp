/*
 * Checks the reader and writer of language files: compound files whose named streams, such as
 * "Text" and "Message", hold NUL-ended UTF-16LE "key=value" entries, scrambled in 4-byte words.
 * Entries and Scrambled build raw stream bytes, and LangFileTest wraps them into en.dat with
 * BuildCompoundFile. Its Lookup asks both ReadLangValue on the file and a LangFileTexts object
 * read once into memory, and fails when the value, the found flag or the LangLookup outcome
 * differ. LangWriterTest runs the writer tool and the skin filler as child processes and reads
 * back their standard error from a file.
 */
#include "app/core/lang_file.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/sandbox.h"

using namespace app;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// UTF-16LE units of each entry, each ending with a NUL unit.
std::string Entries(const std::vector<std::u16string>& entries) {
  std::string bytes;
  for (const std::u16string& e : entries) {
    // Appending u'\0' gives each entry its NUL unit, and each unit is pushed low byte first:
    // u"A=1" becomes the 8 bytes 'A',0,'=',0,'1',0,0,0. A character outside the BMP is already two
    // units in a u16string, so it lands as a surrogate pair.
    for (char16_t u : e + u'\0') {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
  }
  return bytes;
}

// ScrambleLangStream works in place, and applying it twice restores the input, as the first test
// checks, so this one helper turns plain bytes into stored ones and back.
std::string Scrambled(std::string bytes) {
  ScrambleLangStream(&bytes);
  return bytes;
}

class LangFileTest : public testsupport::SandboxTest {
 protected:
  std::string file() { return path("en.dat"); }

  void WriteStreams(const std::vector<LangStream>& streams) {
    std::string bytes, error;
    ASSERT_TRUE(BuildCompoundFile(streams, &bytes, &error)) << error;
    WriteText(file(), bytes);
  }

  // The value, or "<missing>" when the lookup reports the key as missing.
  // The file's texts read once into memory give the same at every step.
  std::string Lookup(const std::string& section, const std::string& key) {
    std::string value, kept;
    // The two outcomes start different, so the comparison below passes only when both lookups
    // wrote the same outcome; a lookup that never sets its outcome is caught.
    LangLookup how = LangLookup::NoFile, keptHow = LangLookup::Found;
    // A buffer of 260 keeps at most 259 UTF-16 units of the value, as the cut test below shows.
    const bool found = ReadLangValue(section, key, "", &value, 260, file(), &how);
    const auto texts = LangFileTexts::Read(file());
    // Asking the same in-memory object twice shows that a lookup leaves nothing behind that
    // changes the next answer.
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(texts->Lookup(section, key, "", &kept, 260, &keptHow), found) << key;
      EXPECT_EQ(kept, value) << key;
      EXPECT_EQ(keptHow, how) << key;
    }
    return found ? value : "<missing>";
  }
};

// A word at offset k changes only when k + 4 < length, so the word that ends the stream, whole or
// partial, stays plain. Length 8 has words at 0 and 4, so only 0 changes; length 9 adds a partial
// word at 8, so 0 and 4 change.
TEST_F(LangFileTest, ScramblingChangesEveryWordButTheLastAndOnlyItsFirstUnit) {
  // Stream length -> the word offsets that change.
  const std::vector<std::pair<size_t, std::vector<size_t>>> cases = {
      {0, {}}, {3, {}}, {4, {}}, {5, {0}}, {8, {0}}, {9, {0, 4}}, {12, {0, 4}}, {13, {0, 4, 8}}};
  for (const auto& [length, changed] : cases) {
    // All-zero input makes each changed unit equal to the mask itself, low byte at k and high byte
    // at k + 1.
    std::string plain(length, '\0');
    std::string stored = Scrambled(plain);
    std::string expected(length, '\0');
    for (size_t k : changed) {
      expected[k] = static_cast<char>(kLangScrambleMask & 0xFF);
      expected[k + 1] = static_cast<char>(kLangScrambleMask >> 8);
    }
    EXPECT_EQ(stored, expected) << "length " << length;
    EXPECT_EQ(Scrambled(stored), plain) << "length " << length;
  }
  // The mask fits in one 16-bit unit and both of its bytes are nonzero, so a changed unit differs
  // in both bytes.
  static_assert((kLangScrambleMask >> 16) == 0, "only the first unit of a word may change");
  static_assert((kLangScrambleMask & 0xFF) != 0 && (kLangScrambleMask >> 8) != 0,
                "both bytes of the unit change");
}

TEST_F(LangFileTest, WalkFindsTheFirstMatchingKeyExactly) {
  // No terminating empty entry; an entry without '=' in the middle; only the
  // first '=' separates; a later duplicate is never reached.
  WriteStreams({{"Text", Scrambled(Entries({u"A=1", u"junk", u"B=x=y", u"=empty key",
                                            u"Wide=\u00e9\u6f22\U0001F600", u"A=2"}))}});
  // "A=2" comes later, so "1" shows the walk stops at the first match.
  EXPECT_EQ(Lookup("Text", "A"), "1");
  EXPECT_EQ(Lookup("Text", "B"), "x=y");
  EXPECT_EQ(Lookup("Text", "b"), "<missing>");
  // An entry without '=' has no key, so even its whole text does not match.
  EXPECT_EQ(Lookup("Text", "junk"), "<missing>");
  EXPECT_EQ(Lookup("Text", "B=x"), "<missing>");
  // An entry that starts with '=' has the empty key, and an empty lookup key finds it.
  EXPECT_EQ(Lookup("Text", ""), "empty key");
  // The surrogate pair stored for U+1F600 comes back as one 4-byte UTF-8 character.
  EXPECT_EQ(Lookup("Text", "Wide"), "\u00e9\u6f22\U0001F600");
  EXPECT_EQ(Lookup("text", "A"), "<missing>");  // stream names are exact too
  EXPECT_EQ(Lookup("Message", "A"), "<missing>");
}

TEST_F(LangFileTest, StreamsOfEightBytesOrLessKeepTheRestPlain) {
  // "A=1" and its NUL are 8 bytes: as stored, only the first word is scrambled.
  const char lo = static_cast<char>(kLangScrambleMask & 0xFF);
  const char hi = static_cast<char>(kLangScrambleMask >> 8);
  // Only the first unit is XORed with the mask: 'A' with the low byte, and its zero high byte
  // becomes the mask's high byte; the other six bytes are plain.
  std::string eight = {static_cast<char>('A' ^ lo), hi, '=', 0, '1', 0, 0, 0};
  // The 4-byte stream is a single word, the last one, so it is stored unscrambled; it has no
  // closing NUL, and the entry still ends at the stream's end.
  WriteStreams({{"Text", eight}, {"Message", std::string("A\0=\0", 4)}});
  EXPECT_EQ(Lookup("Text", "A"), "1");
  EXPECT_EQ(Lookup("Message", "A"), "");  // 4 bytes, plain: "A=" with an empty value

  // An odd length: the half unit at the end is dropped.
  WriteStreams({{"Text", Scrambled(Entries({u"Ab=12"}).substr(0, 10) + "x")}});
  EXPECT_EQ(Lookup("Text", "Ab"), "12");
}

TEST_F(LangFileTest, ValuesAndDefaultsAreCutToTheBuffer) {
  const std::string longValue(300, 'v');
  // 258 units, then a pair that a cut at 259 would split.
  const std::string pairAtCut = std::string(258, 'p') + "\U0001F600";
  std::vector<LangSection> sections = {
      {"Text", {{"Long", longValue}, {"Pair", pairAtCut}, {"Short", "abc"}}}};
  std::string error;
  ASSERT_TRUE(WriteLangFile(file(), sections, &error)) << error;

  std::string value;
  EXPECT_TRUE(ReadLangValue("Text", "Long", "", &value, 260, file()));
  EXPECT_EQ(value, std::string(259, 'v'));
  EXPECT_TRUE(ReadLangValue("Text", "Pair", "", &value, 260, file()));
  EXPECT_EQ(value, std::string(258, 'p'));
  EXPECT_TRUE(ReadLangValue("Text", "Pair", "", &value, 261, file()));
  EXPECT_EQ(value, pairAtCut);
  EXPECT_TRUE(ReadLangValue("Text", "Short", "", &value, 3, file()));
  EXPECT_EQ(value, "ab");
  // Size 0 leaves no room, yet the key still counts as found and the default is not used.
  EXPECT_TRUE(ReadLangValue("Text", "Short", "x", &value, 0, file()));
  EXPECT_EQ(value, "");
  // A missing key returns false and gives the default, cut like a value: size 4 keeps three units,
  // "def".
  EXPECT_FALSE(ReadLangValue("Text", "Missing", "default", &value, 4, file()));
  EXPECT_EQ(value, "def");
}

TEST_F(LangFileTest, DamagedOrIncompleteFilesGiveTheDefault) {
  std::string good, error;
  ASSERT_TRUE(BuildLangFile({{"Text", {{"A", "1"}}}}, &good, &error)) << error;
  // Filler is added until the stream passes kLangStreamLimit by 100 bytes, so "Late" lies past the
  // part the reader looks at.
  std::string big;  // a stream longer than the reader looks
  while (big.size() < kLangStreamLimit + 100) big += Entries({u"Filler=0123456789"});
  big += Entries({u"Late=1"});

  struct Case {
    const char* name;
    std::string bytes;  // the file; "<none>" writes nothing
    const char* key = "A";
  };
  std::vector<Case> cases = {
      {"missing file", "<none>"},
      {"empty file", ""},
      {"garbage", std::string(4096, '\x5A')},
      {"truncated", good.substr(0, 700)},
      {"header only", good.substr(0, 512)},
  };
  // These are valid compound files with wrong streams; each is built here and added to the file
  // cases with the key it looks for.
  const std::vector<std::tuple<const char*, std::vector<LangStream>, const char*>> streamCases = {
      {"section missing", {{"Message", Scrambled(Entries({u"A=1"}))}}, "A"},
      {"empty stream", {{"Text", ""}}, "A"},
      {"only NULs", {{"Text", std::string(64, '\0')}}, "A"},
      {"no '='", {{"Text", Scrambled(Entries({u"A"}))}}, "A"},
      {"key beyond the limit", {{"Text", Scrambled(big)}}, "Late"},
  };
  for (const auto& [name, streams, key] : streamCases) {
    std::string bytes;
    ASSERT_TRUE(BuildCompoundFile(streams, &bytes, &error)) << error;
    cases.push_back({name, bytes, key});
  }
  for (const Case& c : cases) {
    platform::DeleteFile(file());
    if (c.bytes != "<none>") WriteText(file(), c.bytes);
    std::string value;
    EXPECT_FALSE(ReadLangValue("Text", c.key, "fallback", &value, 260, file())) << c.name;
    EXPECT_EQ(value, "fallback") << c.name;
    LangLookup how = LangLookup::Found, keptHow = LangLookup::Found;
    ReadLangValue("Text", c.key, "fallback", &value, 260, file(), &how);
    // Clearing shows that each later reader writes the fallback itself.
    value.clear();
    EXPECT_FALSE(LangFileTexts::Read(file())->Lookup("Text", c.key, "fallback", &value, 260,
                                                     &keptHow))
        << c.name;
    EXPECT_EQ(value, "fallback") << c.name;
    EXPECT_EQ(keptHow, how) << c.name;
    value.clear();
    EXPECT_FALSE(ReadLangValueFromBytes("Text", c.key, "fallback", &value, 260, c.bytes.data(),
                                        c.bytes.size()))
        << c.name;
    EXPECT_EQ(value, "fallback") << c.name;
  }
  std::string value;
  // The undamaged bytes are found by the same call, so the failures above come from the damage.
  EXPECT_TRUE(ReadLangValueFromBytes("Text", "A", "", &value, 260, good.data(), good.size()));
  EXPECT_EQ(value, "1");
}

TEST_F(LangFileTest, WriterRefusesWhatTheFormatCannotHold) {
  std::string bytes, error;
  // A NUL in a key or value would end the entry early, and a '=' in a key would move the split,
  // since the key ends at the first '=': "a=b" would read back as key "a".
  const std::vector<std::pair<const char*, LangEntry>> bad = {
      {"empty key", {"", "v"}},
      {"'=' in key", {"a=b", "v"}},
      {"NUL in key", {std::string("a\0b", 3), "v"}},
      {"NUL in value", {"k", std::string("v\0w", 3)}},
  };
  for (const auto& [name, entry] : bad) {
    error.clear();
    EXPECT_FALSE(BuildLangFile({{"Text", {entry}}}, &bytes, &error)) << name;
    EXPECT_NE(error.find("[Text]"), std::string::npos) << name << ": " << error;
  }

  // The largest stream the format allows is read to its last entry; one unit more is refused.
  // Units: "K=" + filler + NUL, "Last=1" + NUL, the closing NUL; 2 bytes each.
  const size_t fillerUnits = (kLangStreamLimit - 2) / 2 - 3 - 7 - 1;
  LangSection largest{"Text", {{"K", std::string(fillerUnits, 'x')}, {"Last", "1"}}};
  ASSERT_EQ(EncodeLangStream(largest.entries).size(), kLangStreamLimit - 2);
  ASSERT_TRUE(WriteLangFile(path("largest.dat"), {largest}, &error)) << error;
  std::string value;
  EXPECT_TRUE(ReadLangValue("Text", "Last", "", &value, 260, path("largest.dat")));
  EXPECT_EQ(value, "1");
  // One more unit adds two bytes, so the stream reaches kLangStreamLimit itself and is refused:
  // the largest accepted stream is two bytes under the limit.
  largest.entries[0].value += "x";
  EXPECT_FALSE(BuildLangFile({largest}, &bytes, &error));
  EXPECT_NE(error.find("131072"), std::string::npos) << error;
}

TEST_F(LangFileTest, Utf8AndUtf16ConvertBothWays) {
  const std::string text = "a\u00e9\u6f22\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(text), u"a\u00e9\u6f22\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // Malformed input never passes through as it is.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  // Each byte of an overlong form gives its own U+FFFD, while the three bytes of an encoded
  // surrogate give one.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");          // overlong '/'
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");             // a surrogate
  EXPECT_EQ(Utf8ToUtf16("x\xE6\xBC"), u"x\uFFFD");               // cut short
  // A high surrogate with no low unit after it becomes U+FFFD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\uFFFD" "a");
}

// The writer tool, as the build runs it.
class LangWriterTest : public testsupport::SandboxTest {
 protected:
  // Runs the tool named by PELMAR_LANG_WRITER on src.txt with out.dat as output and returns its
  // exit code; its standard error is read back from stderr.txt.
  int Run(const std::string& source, std::string* messages) {
    WriteText(path("src.txt"), source);
    platform::ProcessOptions options;
    options.stderrFile = path("stderr.txt");
    int code = platform::RunAndWait({PELMAR_LANG_WRITER, path("src.txt"), path("out.dat")},
                                    options);
    *messages = ReadText(path("stderr.txt"));
    return code;
  }
};

TEST_F(LangWriterTest, CompilesASourceWithEscapesAndComments) {
  std::string messages;
  // The source opens with a UTF-8 BOM and mixes CRLF and LF endings; it has a blank line, an
  // indented '#' comment, the escapes \n, \t and \\, and a value with spaces at both ends, which
  // are kept.
  ASSERT_EQ(Run("\xEF\xBB\xBF# comment\r\n[Text]\r\nA=x=y\r\n\r\nLines=one\\ntwo\\tthree\\\\\n"
                " # indented comment\n[Message]\nTitle= spaced \nEmpty=\n",
                &messages),
            0)
      << messages;
  const std::vector<std::tuple<const char*, const char*, const char*>> expected = {
      {"Text", "A", "x=y"},
      {"Text", "Lines", "one\ntwo\tthree\\"},
      {"Message", "Title", " spaced "},
      {"Message", "Empty", ""},
  };
  for (const auto& [section, key, want] : expected) {
    std::string value;
    // "?" as the default shows that "Empty=" is present with an empty value, not missing.
    EXPECT_TRUE(ReadLangValue(section, key, "?", &value, 260, path("out.dat"))) << key;
    EXPECT_EQ(value, want) << key;
  }
}

TEST_F(LangWriterTest, RefusesBadSourcesNamingFileLineAndKey) {
  std::string huge = "[Text]\n";
  std::string crossing;  // the first key at which the stream reaches 128 KiB
  // bytes starts at 2 for the closing NUL unit, and each entry adds its units plus its NUL, two
  // bytes each. "K0=" plus 1000 x is 1003 units, 2008 bytes; from K10 on it is 2010. Against
  // 131072 bytes the total first reaches the limit at K65, with 132642.
  for (size_t i = 0, bytes = 2; i < 80; ++i) {
    std::string entry = "K" + std::to_string(i) + "=" + std::string(1000, 'x');
    huge += entry + "\n";
    bytes += 2 * (entry.size() + 1);
    if (bytes >= kLangStreamLimit && crossing.empty()) crossing = "K" + std::to_string(i);
  }
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"duplicate key", "[Text]\nA=1\nB=2\nA=3\n", ":4: duplicate key \"A\" in [Text] (first on line 2)"},
      {"case differs: fine, then duplicate", "[Text]\na=1\nA=2\na=3\n", ":4: duplicate key \"a\""},
      {"too big", huge, "at key \"" + crossing + "\""},
      {"entry before a section", "A=1\n[Text]\n", ":1: key \"A\" comes before any [Section]"},
      {"no '='", "[Text]\nA 1\n", ":2: expected key=value"},
      {"bad escape", "[Text]\nA=\\x\n", ":2: key \"A\": unknown escape"},
      {"section twice", "[Text]\nA=1\n[Text]\nB=2\n", ":3: section [Text] appears twice"},
      {"bad section", "[Te/xt]\n", ":1: bad section line"},
      {"not UTF-8", "[Text]\nA=\xFF\n", "not UTF-8"},
      {"nothing", "# empty\n", "no [Section]"},
  };
  for (const auto& [name, source, want] : cases) {
    // Deleting the output first makes the last check prove that this run left no file.
    platform::DeleteFile(path("out.dat"));
    std::string messages;
    EXPECT_EQ(Run(source, &messages), 1) << name;
    EXPECT_NE(messages.find(path("src.txt")), std::string::npos) << name << ": " << messages;
    EXPECT_NE(messages.find(want), std::string::npos) << name << ": " << messages;
    EXPECT_FALSE(platform::FileExists(path("out.dat"))) << name;
  }
}

}  // namespace

// The skin filler reads the same sources through the same parser: what the
// writer refuses stops the filler too, with the same message, and what the
// writer accepts the filler fills in with the same values.
TEST_F(LangWriterTest, TheSkinFillerReadsSourcesAsTheWriterDoes) {
  // One placeholder is element text and one an attribute value, so both kinds of filling are
  // checked.
  WriteText(path("layout.xml"), "<string>{{Text.A}}</string><p t=\"{{Text.B}}\"/>\n");
  platform::CreateFolders(path("filled"));
  auto fill = [&](std::string* messages) {
    platform::ProcessOptions options;
    options.stderrFile = path("filler-stderr.txt");
    const int code = platform::RunAndWait(
        {PELMAR_SKIN_FILLER, path("src.txt"), path("filled"), path("layout.xml")}, options);
    *messages = ReadText(path("filler-stderr.txt"));
    return code;
  };

  const std::vector<std::pair<const char*, std::string>> refused = {
      {"duplicate key", "[Text]\nA=1\nB=2\nA=3\n"},
      {"unknown escape", "[Text]\nA=\\x\nB=2\n"},
      {"key before a section", "A=1\n[Text]\nB=2\n"},
  };
  for (const auto& [name, source] : refused) {
    std::string writer, filler;
    EXPECT_EQ(Run(source, &writer), 1) << name;
    EXPECT_EQ(fill(&filler), 1) << name;
    EXPECT_FALSE(writer.empty()) << name;
    // Both tools read the same src.txt, so identical standard error shows that the same parser
    // gave the same message.
    EXPECT_EQ(filler, writer) << name;
  }

  std::string messages;
  ASSERT_EQ(Run("[Text]\nA=one\\ntwo\\\\ <b>\nB=x=y\n", &messages), 0) << messages;
  ASSERT_EQ(fill(&messages), 0) << messages;
  EXPECT_EQ(ReadText(path("filled/layout.xml")),
            "<string id=\"Text.A\">one&#10;two\\ &lt;b&gt;</string>"
            "<p t=\"x=y\" tid=\"Text.B\"/>\n");
}
