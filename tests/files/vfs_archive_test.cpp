// The file index over loose files and .saf archives: precedence, member bounds, rejected
// headers, the packer and the start-up data check.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/digest.h"
#include "files/saf.h"
#include "tests/files/vfs_support.h"

namespace {

using VfsArchive = VfsTest;

// Packs the files of a fresh folder into data/<archive> with the packer.
void pack(const TempDir& root, const std::string& archive,
          const std::vector<std::pair<std::string, std::string>>& files) {
  // The inputs go into a folder named after the archive, so two packs in one test never share
  // files. The archive is written under data/, where vfs_file_list picks up .saf files.
  std::string folder = root.file("pack-" + archive);
  for (const auto& [name, bytes] : files) root.write("pack-" + archive + "/" + name, bytes);
  // saf_pack_directory gives 1 when it wrote the archive and 0 otherwise. An ASSERT in this void
  // helper only returns from the helper, so the calling test goes on even after a failed pack.
  ASSERT_EQ(saf_pack_directory(folder.c_str(), root.file("data/" + archive).c_str()), 1);
}

std::vector<std::string> file_list() {
  std::vector<std::string> names;
  // The array from vfs_file_list ends at a null entry. The call also builds the index that makes
  // archive members readable, which several tests rely on.
  for (const char* const* name = vfs_file_list(); *name; name++) names.push_back(*name);
  return names;
}

TEST_F(VfsArchive, PackerWritesSortedHeaderAndDataAndIsRepeatable) {
  root.write("tree/b.txt", "xy");
  root.write("tree/a/c", "123");
  root.write("tree/a/empty", "");
  std::string first = root.file("first.saf"), second = root.file("second.saf");
  ASSERT_EQ(saf_pack_directory(root.file("tree").c_str(), first.c_str()), 1);
  // One "size name" line per file, sorted by path, then a "-" line, then the contents in header
  // order: "123" for a/c, nothing for a/empty and "xy" for b.txt.
  EXPECT_EQ(read_file_bytes(first), "3 a/c\n0 a/empty\n2 b.txt\n-\n123xy");
  ASSERT_EQ(saf_pack_directory(root.file("tree").c_str(), second.c_str()), 1);
  // Two runs give identical bytes, so nothing that varies between runs goes into the archive.
  EXPECT_EQ(read_file_bytes(first), read_file_bytes(second));
  // An archive written inside the folder it packs does not swallow itself.
  std::string inside = root.file("tree/self.saf");
  ASSERT_EQ(saf_pack_directory(root.file("tree").c_str(), inside.c_str()), 1);
  // The second run finds self.saf inside the folder it packs, yet the result still equals
  // first.saf. The archive being written is therefore not taken as one of its own members.
  ASSERT_EQ(saf_pack_directory(root.file("tree").c_str(), inside.c_str()), 1);
  EXPECT_EQ(read_file_bytes(inside), read_file_bytes(first));
  // A folder that does not exist gives 0.
  EXPECT_EQ(saf_pack_directory(root.file("absent").c_str(), second.c_str()), 0);
}

TEST_F(VfsArchive, PackToolRoundTrips) {
  root.write("tree/track/terrain.hf", "heights");
  // The packing tool is found beside the test programs, and system returns its exit status, 0 on
  // success.
  std::string tool = std::string(SK_TEST_BIN_DIR) + "/skorvan-pack";
  std::string archive = root.file("data/tracks.saf");
  ASSERT_EQ(system((tool + " '" + root.file("tree") + "' '" + archive + "'").c_str()), 0);
  std::string scrambled = root.file("data/plain.scram");
  std::string back = root.file("back");
  root.write("plain", "seventeen bytes!!");
  // --scram and --unscram turn one file into a scrambled copy and back, so the round trip must
  // give back the seventeen bytes unchanged.
  ASSERT_EQ(system((tool + " --scram '" + root.file("plain") + "' '" + scrambled + "'").c_str()), 0);
  ASSERT_EQ(system((tool + " --unscram '" + scrambled + "' '" + back + "'").c_str()), 0);
  EXPECT_EQ(read_file_bytes(back), "seventeen bytes!!");
  // An archive is not scrambled input, so --unscram must fail; its message goes to /dev/null.
  EXPECT_NE(system((tool + " --unscram '" + archive + "' '" + back + "' 2>/dev/null").c_str()), 0);
  // Once the index is built, "@track/terrain.hf" comes from tracks.saf. "@plain" is read through
  // data/plain.scram, with the suffix dropped and the bytes unscrambled.
  vfs_file_list();
  EXPECT_EQ(vfs_slurp("@track/terrain.hf"), "heights");
  EXPECT_EQ(vfs_slurp("@plain"), "seventeen bytes!!");
}

TEST_F(VfsArchive, MembersAreFoundOnlyOnceTheIndexExists) {
  pack(root, "pack.saf", {{"inside", "member"}});
  EXPECT_EQ(vfs_slurp("@inside"), "<none>");
  vfs_file_list();
  EXPECT_EQ(vfs_slurp("@inside"), "member");
  // Member names match without regard to case.
  EXPECT_EQ(vfs_slurp("@INSIDE"), "member");
  // Writing never goes into an archive.
  EXPECT_EQ(vfs_open("@inside", "r+b"), nullptr);
}

TEST_F(VfsArchive, LooseFileShadowsMember) {
  pack(root, "pack.saf", {{"Name", "member"}, {"other", "other member"}});
  root.write("data/name", "loose");
  std::vector<std::string> names = file_list();
  // The member "Name" and the loose file "name" share one lower-case entry, and the archive file
  // itself is listed as well.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "other", "pack.saf"}));
  // "@NAME" is not a loose path on a case-sensitive disk, so the index decides.
  EXPECT_EQ(vfs_slurp("@NAME"), "loose");
  EXPECT_EQ(vfs_slurp("@other"), "other member");
}

TEST_F(VfsArchive, ArchiveSortingFirstWinsEvenAsVariant) {
  pack(root, "zzzz.saf", {{"track/t", "from base"}, {"both", "plain"}, {"both.gz", "not gzip"}});
  pack(root, "addon.saf", {{"track/t.gz", gzip_tool(root, "from addon", "-n")}});
  vfs_file_list();
  // Archives are tried in sorted name order and the first one holding a name wins. So addon.saf's
  // gzipped "track/t.gz", read as "track/t", beats the plain "track/t" in zzzz.saf.
  EXPECT_EQ(vfs_slurp("@track/t"), "from addon");
  // Same archive: plain beats ".gz".
  EXPECT_EQ(vfs_slurp("@both"), "plain");
}

TEST_F(VfsArchive, MemberDataEndsAtItsStoredSize) {
  pack(root, "pack.saf", {{"a", "line1\nline2"}, {"b", "NEXT MEMBER"}});
  vfs_file_list();
  VfsFile* file = vfs_open("@a", "rb");
  ASSERT_NE(file, nullptr);
  char line[64];
  // Line reading stops at the stored size: "line2" comes back with no newline and none of the
  // "NEXT MEMBER" bytes that follow it in the archive.
  EXPECT_STREQ(vfs_gets(file, line, sizeof line), "line1\n");
  EXPECT_STREQ(vfs_gets(file, line, sizeof line), "line2");
  EXPECT_EQ(vfs_gets(file, line, sizeof line), nullptr);
  EXPECT_EQ(vfs_getc(file), -1);
  // The member holds 11 bytes and a seek to offset 11 is refused with 0. Offset 6 succeeds and
  // leaves exactly the five bytes of "line2".
  EXPECT_EQ(vfs_seek(file, 11), 0);
  ASSERT_EQ(vfs_seek(file, 6), 1);
  EXPECT_EQ(vfs_read(file, line, sizeof line), 5);
  vfs_close(file);
}

TEST_F(VfsArchive, StoredLayersNeverReadIntoTheNextMember) {
  // A deflate stream cut at a flush point, with its rest as the next member: without the
  // compressed-input limit the first member would inflate the second's bytes too.
  std::string text(3000, 'q');
  z_stream z = {};
  // Negative window bits give a raw deflate stream with no zlib wrapper. The first 1000 bytes end
  // in a sync flush into head, and the other 2000 finish into tail.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string head(8192, '\0'), tail(8192, '\0');
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = 1000;
  z.next_out = reinterpret_cast<Bytef*>(head.data());
  z.avail_out = unsigned(head.size());
  deflate(&z, Z_SYNC_FLUSH);
  head.resize(z.total_out);
  z.avail_in = 2000;
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = unsigned(tail.size());
  deflate(&z, Z_FINISH);
  // total_out counts the output of both calls, so the head size is taken off to leave the tail's
  // length.
  tail.resize(z.total_out - head.size());
  deflateEnd(&z);
  // Member a.gz is this header followed by head alone, with no final block, so its reader must
  // stop when the member's compressed bytes run out rather than go on into b.
  std::string header = {char(31), char(139), char(8), 0, 0, 0, 0, 0, 0, 3};
  // A scrambled member whose header promises more plain bytes than the member holds.
  std::string scrambled = scramble_bytes(root, std::string(100, 's'));
  pack(root, "pack.saf",
       {{"a.gz", header + head}, {"b", tail}, {"c.scram", scrambled.substr(0, 64 + 32)}, {"d", scrambled}});
  vfs_file_list();
  // Only the 1000 bytes compressed before the flush come back.
  EXPECT_EQ(vfs_slurp("@a"), std::string(1000, 'q'));
  // The cut member yields 32 's' and nothing from d.
  EXPECT_EQ(vfs_slurp("@c"), std::string(32, 's'));
}

TEST_F(VfsArchive, MalformedHeadersRejectTheWholeArchive) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no end line", "3 bad\nabc"},
      {"last line without newline", "3 bad\n-"},
      {"line too long", "3 bad" + std::string(1100, 'x') + "\n-\nabc"},
      {"not a number", "3 bad\nx bad2\n-\nabc"},
      {"negative size", "-3 bad\n3 bad2\n-\nabc"},
      {"size past the end", "3 bad\n99 bad2\n-\nabc"},
      {"size overflows", "3 bad\n99999999999999999999 bad2\n-\nabc"},
      {"zero byte in a line", std::string("1 bad\0x\n-\nz", 11)},
      {"members longer than the file", "1 bad\n1 bad2\n1 bad3\n-\nab"},
      {"empty file", ""},
  };
  // The good archive holds one member, "ok", of one byte "Y". It must stay readable beside each
  // bad archive.
  root.write("data/good.saf", "1 ok\n-\nY");
  for (const Case& c : cases) {
    root.write("data/bad.saf", c.bytes);
    // A rejected archive is still listed as a file, but none of its members appear. "members
    // longer than the file", for one, asks for 1 + 1 + 1 = 3 bytes where only "ab" follows the "-"
    // line.
    EXPECT_EQ(file_list(), (std::vector<std::string>{"bad.saf", "good.saf", "ok"})) << c.what;
    EXPECT_EQ(vfs_slurp("@ok"), "Y") << c.what;
    EXPECT_EQ(vfs_slurp("@bad"), "<none>") << c.what;
    const char* dirs[] = {home.c_str(), data.c_str()};
    // The same two folders are set again before the next case rewrites bad.saf, so each case is
    // checked from a search list set anew.
    vfs_set_search_dirs(dirs, 2);
  }
}

TEST_F(VfsArchive, OddButSoundHeaders) {
  // The data "hi", "xyz" and "cd" follow the header in order. "0 empty" takes none; "2 a//b" takes
  // "hi" under the name a/b; the nameless "3" line takes "xyz", which no name reaches; "2\tc d"
  // takes "cd", with a tab between the size and a name that holds a space.
  root.write("data/odd.saf", std::string("0 empty\n2 a//b\n") + "3\n" + "2\tc d\n-\nhi" + "xyz" + "cd");
  vfs_file_list();
  EXPECT_EQ(vfs_slurp("@empty"), "");
  EXPECT_EQ(vfs_slurp("@a/b"), "hi");
  EXPECT_EQ(vfs_slurp("@c d"), "cd");
}

TEST_F(VfsArchive, DescribeEntry) {
  root.write("data/loose", "x");
  pack(root, "pack.saf", {{"member", "y"}});
  char text[256];
  // With no index yet there is no entry 0, so the call gives 0.
  EXPECT_EQ(vfs_describe_entry(0, text, sizeof text), 0);
  vfs_file_list();
  ASSERT_EQ(vfs_describe_entry(0, text, sizeof text), 1);
  // Each entry reads "name -> file that holds it": the loose file's own path, or the archive that
  // holds a member.
  EXPECT_EQ(std::string(text), "loose -> " + data + "/loose");
  ASSERT_EQ(vfs_describe_entry(1, text, sizeof text), 1);
  EXPECT_EQ(std::string(text), "member -> " + data + "/pack.saf");
  // A five-byte buffer keeps four characters and the terminator.
  ASSERT_EQ(vfs_describe_entry(1, text, 5), 1);
  EXPECT_STREQ(text, "memb");
  // Indexes past the last entry, and negative ones, give 0.
  EXPECT_EQ(vfs_describe_entry(3, text, sizeof text), 0);
  EXPECT_EQ(vfs_describe_entry(-1, text, sizeof text), 0);
}

TEST_F(VfsArchive, LinkLoopsInSearchDirectoriesEnd) {
  root.write("data/sub/file", "x");
  // data/sub/up leads back to data, a loop the listing must not follow forever.
  std::filesystem::create_directory_symlink(root.file("data"), root.file("data/sub/up"));
  // Only sub/file is listed and no name through up appears, so the walk neither loops nor lists
  // files twice through the link.
  EXPECT_EQ(file_list(), (std::vector<std::string>{"sub/file"}));
}

TEST_F(VfsArchive, FindGameDataChecksFirstMebibyteOfBaseArchive) {
  // The base archive is a one-byte member "a" followed by a mebibyte of 'p'. The digest over its
  // first 1048576 bytes covers the header, "A" and most of the padding.
  std::string base = "1 a\n-\nA" + std::string(1048576, 'p');
  Digest digest;
  digest_init(&digest);
  digest_update(&digest, base.data(), 1048576);
  char hex[41];
  digest_to_hex(digest_final(&digest), hex);
  // Bytes past the first MiB do not count.
  root.write("data/zzzz.saf", base + "more");
  // The digest still matches with "more" appended, and a match leaves the home folder created.
  EXPECT_EQ(vfs_find_game_data(hex), 1);
  EXPECT_TRUE(std::filesystem::is_directory(home));
  // A different digest gives 0.
  EXPECT_EQ(vfs_find_game_data("0000000000000000000000000000000000000000"), 0);
  // An archive with no members fails the same digest, since its first mebibyte differs.
  root.write("data/zzzz.saf", "-\n");
  EXPECT_EQ(vfs_find_game_data(hex), 0);
}

// A track folder read without the home: its home files, loose or in a home archive, are
// neither read nor mixed with the shipped ones; other folders and writes are untouched.
TEST_F(VfsArchive, AFolderReadShippedOnlyLeavesTheHomeOut) {
  // The home holds loose track files and mine.saf with track/tilemap. Data holds a loose
  // track/terrain.hf and zzzz.saf with the same member, so each of those names has both a home
  // copy and a shipped copy.
  root.write("home/track/terrain.hf", "damaged");
  root.write("home/track/only-home", "home's own");
  root.write("home/other/file", "home other");
  root.write("home-pack/track/tilemap", "home member");
  ASSERT_EQ(saf_pack_directory(root.file("home-pack").c_str(), root.file("home/mine.saf").c_str()), 1);
  root.write("data/track/terrain.hf", "shipped");
  pack(root, "zzzz.saf", {{"track/tilemap", "shipped member"}});
  vfs_file_list();
  // vfs_home_holds matches a whole folder name in the home without regard to case. The prefix
  // "trac" and an absent folder give 0.
  EXPECT_EQ(vfs_home_holds("track"), 1);
  EXPECT_EQ(vfs_home_holds("TRACK"), 1);
  EXPECT_EQ(vfs_home_holds("trac"), 0);
  EXPECT_EQ(vfs_home_holds("absent"), 0);
  // By default the home copies win, loose and archived alike.
  EXPECT_EQ(vfs_slurp("@track/terrain.hf"), "damaged");
  EXPECT_EQ(vfs_slurp("@track/tilemap"), "home member");

  // From here on, names under track/ skip both the home's loose files and its archives, matching
  // the folder without regard to case. Other folders still read from the home.
  vfs_read_shipped_only("track");
  EXPECT_EQ(vfs_slurp("@track/terrain.hf"), "shipped");
  EXPECT_EQ(vfs_slurp("@Track/terrain.hf"), "shipped");
  EXPECT_EQ(vfs_slurp("@track/tilemap"), "shipped member");
  // only-home exists just in the home, so it is no longer found at all.
  EXPECT_EQ(vfs_slurp("@track/only-home"), "<none>");
  EXPECT_EQ(vfs_slurp("@other/file"), "home other");
  EXPECT_EQ(vfs_slurp("@trackside"), "<none>");
  // Writes are not limited: the new file still lands in home/track.
  VfsFile* file = vfs_open("@track/learnt", "wb");
  ASSERT_NE(file, nullptr);
  vfs_close(file);
  EXPECT_TRUE(std::filesystem::exists(root.file("home/track/learnt")));

  // A null folder ends the limit, and the home copy is read again.
  vfs_read_shipped_only(nullptr);
  EXPECT_EQ(vfs_slurp("@track/terrain.hf"), "damaged");
}

TEST_F(VfsArchive, OpenHomeCreatesChainAndRunsTheOpener) {
  // The home sits two levels below folders that do not exist yet.
  std::string nested = root.file("deep/er/home");
  const char* dirs[] = {nested.c_str()};
  vfs_set_search_dirs(dirs, 1);
  std::string bin = root.file("bin");
  // A shell script named xdg-open writes its first argument to bin/opened, which records the path
  // the opener was given.
  root.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > '" + bin + "/opened'\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // With PATH holding only bin, this script is the xdg-open that vfs_open_home finds.
  setenv("PATH", bin.c_str(), 1);
  int result = vfs_open_home();
  // PATH is restored right after the call, so the rest of the test process keeps its own search
  // path.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(result, 1);
  // The whole chain of folders was created. The opener got the home path with no trailing slash;
  // the newline comes from echo.
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(read_file_bytes(bin + "/opened"), nested + "\n");
}

}  // namespace
