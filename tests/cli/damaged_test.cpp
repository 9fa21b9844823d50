// Damaged disks on the command line: a damaged file fails alone and says why, --salvage writes
// what its chain reaches, dir vouches for no size it cannot, and a change to a damaged disk is
// refused unless --damaged, which keeps off the damaged chains.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "run.h"
#include "volume/damaged_disks.h"
#include "volume/names.h"

namespace kvr {
namespace {

using nlohmann::json;
using test::Holder;
using test::Kvr;
using test::LinesOf;
using test::PutImage;
using test::TempFolder;
using test::ThomsonDisk;

// The blocks of the table's disks hold random bytes, so that a wrong block shows.
ThomsonDisk Scribbled(ThomsonDisk d) {
  std::mt19937 rng(7);
  for (int b : {0, 1, 2, 10, 11}) test::Scribble(d, b, rng);
  return d;
}

// The data bytes of whole blocks, as a salvage gives them.
std::string BlocksOf(ThomsonDisk& d, const std::vector<int>& blocks) {
  std::string bytes;
  for (int b : blocks)
    for (int r = 1; r <= 8; ++r) {
      const auto s = d.Sector(b / 2, r + 8 * (b % 2));
      bytes.append(s.begin(), s.begin() + 255);
    }
  return bytes;
}

// The damaged-chain kinds of the checker's table, with the blocks of the chain a salvage
// reads: up to the first block that is not the file's own.
const std::map<std::string, std::vector<int>> kSalvaged = {
    {"chain loops", {0, 1, 2}},
    {"chain leaves the disk", {0, 1, 2}},
    {"chain ends on a value no rule allows", {10}},
    {"first block beyond the disk", {}},
    {"chains cross", {10}},
    {"chain runs into a free block", {10}},
    {"chain runs into a reserved block", {10}},
    {"chain through the system track", {10}},
};

std::vector<test::DamageCase> ChainCases() {
  std::vector<test::DamageCase> cases;
  for (const test::DamageCase& c : test::DamageCases())
    if (kSalvaged.count(c.name)) cases.push_back(c);
  return cases;
}

TEST(DamagedFiles, GetFailsTheDamagedFileOnlyAndSalvageWritesWhatItReaches) {
  ASSERT_EQ(ChainCases().size(), kSalvaged.size());
  for (const test::DamageCase& c : ChainCases()) {
    SCOPED_TRACE(c.name);
    TempFolder f({"healthy", "out", "salvaged"});
    ThomsonDisk healthy = Scribbled(test::Healthy());
    ThomsonDisk d = healthy;
    c.damage(d);
    const auto good = PutImage(f, "good", healthy.disk, Holder::kFd);
    const auto bad = PutImage(f, "bad", d.disk, Holder::kSap);
    ASSERT_EQ(Kvr({"get", good.path, "--all", "-o", (f / "healthy").string()}).status, 0);

    const std::string damaged = EntryName(*c.finding.file);
    const std::string other = damaged == "GAME.BAS" ? "NOTE.TXT" : "GAME.BAS";
    auto r = Kvr({"get", bad.path, "--all", "-o", (f / "out").string()});
    EXPECT_EQ(r.status, 1);
    const std::string fault =
        std::string("its ") + c.what +
        (c.finding.block >= 0 ? " at block " + std::to_string(c.finding.block) : "");
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first_line.rfind("kvr get: " + bad.path + ": " + damaged + ": its ", 0), 0u) << r.err;
    EXPECT_NE(first_line.find(fault), std::string::npos) << r.err;
    EXPECT_EQ(LinesOf(r.err), 2) << "the file's line, then the count: " << r.err;
    EXPECT_FALSE(std::filesystem::exists(f / "out" / damaged));
    EXPECT_EQ(f.Read("out/" + other), f.Read("healthy/" + other));

    r = Kvr({"get", bad.path, "--all", "--salvage", "-o", (f / "salvaged").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + damaged + ": " + fault), std::string::npos) << r.err;
    EXPECT_EQ(f.Read("salvaged/" + damaged), BlocksOf(d, kSalvaged.at(c.name)));
    EXPECT_EQ(f.Read("salvaged/" + other), f.Read("healthy/" + other));

    // list names the file and the fault; with --salvage it reads on, a warning first.
    r = Kvr({"list", bad.path + ":" + damaged});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(damaged + ": its "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(fault), std::string::npos) << r.err;
    r = Kvr({"list", bad.path + ":" + damaged, "--salvage"});
    EXPECT_NE(r.err.find("warning: " + damaged + ": " + fault), std::string::npos) << r.err;

    // dir: the damaged entry marked, no size for it; the other sized as ever.
    r = Kvr({"dir", bad.path, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json files = json::parse(r.out)["files"];
    ASSERT_EQ(files.size(), 2u);
    const json& hurt = files[damaged == "GAME.BAS" ? 0 : 1];
    const json& sound = files[damaged == "GAME.BAS" ? 1 : 0];
    EXPECT_TRUE(hurt["size"].is_null());
    EXPECT_NE(hurt["fault"].get<std::string>().find(fault), std::string::npos) << hurt;
    EXPECT_TRUE(sound["fault"].is_null());
    EXPECT_EQ(sound["size"], other == "GAME.BAS" ? 4607 : 200);
    r = Kvr({"dir", bad.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(damaged + ": damaged: its "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fault), std::string::npos) << r.out;
    const std::string base = damaged.substr(0, 4);
    const size_t row = r.out.find("\n" + base + " ");
    ASSERT_NE(row, std::string::npos) << r.out;
    const std::string text = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(text.find(" ? "), std::string::npos) << text;
  }
}

// An entry whose first block gives no Fat byte to start from spoils itself only.
TEST(DamagedFiles, AnEntryWithItsFirstBlockBeyondTheDiskAmongGoodFiles) {
  for (int first : {0xA0, 0xC1, 0xFF}) {
    SCOPED_TRACE(first);
    TempFolder f({"out"});
    ThomsonDisk d = Scribbled(test::Healthy());
    d.AddFile(2, "BROKEN", "BIN", {20}, 0xC1, 5);
    d.Slot(2)[kEntryFirstBlock] = static_cast<uint8_t>(first);
    const auto image = PutImage(f, "disk", d.disk, Holder::kFd);

    auto r = Kvr({"dir", image.path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json files = json::parse(r.out)["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["size"], 4607);
    EXPECT_EQ(files[2]["fault"],
              "its first block " + std::to_string(first) + " is beyond the disk");
    EXPECT_TRUE(files[2]["size"].is_null());

    r = Kvr({"get", image.path, "--all", "-o", (f / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BROKEN.BIN: its first block"), std::string::npos) << r.err;
    EXPECT_EQ(f.Read("out/GAME.BAS"), BlocksOf(d, {0, 1, 2}).substr(0, 4607));
    EXPECT_EQ(f.Read("out/NOTE.TXT"), BlocksOf(d, {10}).substr(0, 200));
    EXPECT_EQ(Kvr({"get", image.path, "NOTE.TXT", "-o", (f / "out").string(), "--force"}).status,
              0);
  }
}

// A change to a disk kvr check finds an error on is refused, naming the error; --damaged makes
// it, off every block a damaged chain reaches; format is never refused for the damage.
TEST(DamagedFiles, ChangesToADamagedDiskNeedDamaged) {
  TempFolder f;
  ThomsonDisk d = test::Healthy();
  d.Fat(10) = 11;  // NOTE.TXT runs into free block 11
  const auto image = PutImage(f, "disk", d.disk, Holder::kFd);
  const std::string before = f.Read("disk.fd");
  f.Write("BIG.BIN", std::string(9 * 2040, 'b'));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"put", image.path, (f / "BIG.BIN").string()},
        {"del", image.path, "GAME.BAS"},
        {"ren", image.path, "GAME.BAS", "PLAY.BAS"}}) {
    const auto r = Kvr(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kvr " + args[0] + ": " + image.path +
                         ": the disk is damaged (chain runs into a free block: file NOTE.TXT, "
                         "block 11); kvr check lists the damage, --damaged changes it anyway\n");
    EXPECT_EQ(f.Read("disk.fd"), before) << args[0];
  }

  auto r = Kvr({"put", image.path, (f / "BIG.BIN").string(), "--damaged"});
  ASSERT_EQ(r.status, 0) << r.err;
  ThomsonDisk after;
  after.disk = test::DiskOf(f, "disk.fd", Holder::kFd);
  EXPECT_EQ(after.Fat(11), 0xFF) << "the block NOTE.TXT runs into stays out of use";
  EXPECT_EQ(after.Fat(10), 11);
  f.Mkdir("got");
  r = Kvr({"get", image.path, "BIG.BIN", "-o", (f / "got").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.Read("got/BIG.BIN"), f.Read("BIG.BIN"));

  EXPECT_EQ(Kvr({"format", image.path, "--force"}).status, 0);
}

// del --damaged of a file whose chain crosses another frees only what is its own alone.
TEST(DamagedFiles, DeletingADamagedFileKeepsTheBlocksOfOthers) {
  TempFolder f({"out"});
  ThomsonDisk d = Scribbled(test::Healthy());
  d.Fat(10) = 2;  // NOTE.TXT: 10, then GAME.BAS's block 2
  const auto image = PutImage(f, "disk", d.disk, Holder::kFd);
  ASSERT_EQ(Kvr({"del", image.path, "NOTE.TXT"}).status, 1);
  auto r = Kvr({"del", image.path, "NOTE.TXT", "--damaged"});
  ASSERT_EQ(r.status, 0) << r.err;
  ThomsonDisk after;
  after.disk = test::DiskOf(f, "disk.fd", Holder::kFd);
  EXPECT_EQ(after.Fat(10), 0xFF);
  EXPECT_EQ(after.Fat(2), 0xC3) << "GAME.BAS's last block stays its own";
  r = Kvr({"check", image.path});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Kvr({"get", image.path, "GAME.BAS", "-o", (f / "out").string()}).status, 0);
  EXPECT_EQ(f.Read("out/GAME.BAS"), BlocksOf(d, {0, 1, 2}).substr(0, 4607));
}

// A Fat or directory sector that does not read is named by its place, never as error 5; the
// entries of the sectors that read are listed and copied, and the command ends with status 1.
TEST(DamagedFiles, AnUnreadableFatOrDirectorySectorIsNamedByItsPlace) {
  TempFolder f({"out"});
  ThomsonDisk d = test::Healthy();
  d.AddFile(8, "LATER", "TXT", {12}, 0xC1, 3);  // slot 8: directory sector 4
  ThomsonDisk no_fat = d;
  no_fat.disk.SetBadCrc(0, 20, 2, true);
  d.disk.SetBadCrc(0, 20, 4, true);
  const auto dir_bad = PutImage(f, "dir", d.disk, Holder::kSap);
  const auto fat_bad = PutImage(f, "fat", no_fat.disk, Holder::kSap);

  auto r = Kvr({"dir", dir_bad.path, "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(json::parse(r.out)["files"].size(), 2u);
  EXPECT_NE(r.err.find("directory sector cannot be read: track 20, sector 4"), std::string::npos)
      << r.err;
  r = Kvr({"get", dir_bad.path, "--all", "-o", (f / "out").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(f.Read("out/NOTE.TXT").size(), 200u);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dir", fat_bad.path},
        {"get", fat_bad.path, "--all", "-o", (f / "out").string(), "--force"},
        {"list", fat_bad.path + ":GAME.BAS"}}) {
    r = Kvr(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kvr " + args[0] + ": " + fat_bad.path +
                         ": the Fat cannot be read: track 20, sector 2\n");
  }
}

// A random Fat spoils the files whose chains it breaks, each said, never error 5.
TEST(DamagedFiles, ARandomFatNamesEachDamagedFile) {
  TempFolder f({"out"});
  ThomsonDisk d = Scribbled(test::Healthy());
  std::mt19937 rng(3);
  for (int b = 0; b < 160; ++b)
    if (b / 2 != 20) d.Fat(b) = static_cast<uint8_t>(rng());
  const auto image = PutImage(f, "disk", d.disk, Holder::kFd);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dir", image.path},
        {"get", image.path, "--all", "-o", (f / "out").string()}}) {
    const auto r = Kvr(args);
    EXPECT_EQ(r.err.find("error 5"), std::string::npos) << r.err;
    EXPECT_NE((r.out + r.err).find("GAME.BAS"), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace kvr
