// kvr pack and kvr unpack: the image menu item 5 writes, the disk menu item 6 leaves, and their
// safeguards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/harness.h"
#include "harness/image_bytes.h"
#include "image/image.h"
#include "images.h"
#include "run.h"
#include "volume/image_file.h"

namespace kvr {
namespace {

using test::AsText;
using test::DiskOf;
using test::Holder;
using test::Kvr;
using test::LinesOf;
using test::NameOf;
using test::PutImage;
using test::TempFolder;
using test::ThomsonDisk;
using test::operator+;

constexpr Holder kHolders[] = {Holder::kFd, Holder::kSap, Holder::kFace1};

std::unique_ptr<test::Harness> Machine(const floppy::Disk& disk, const TempFolder& c) {
  test::HarnessOptions o;
  o.mouse = false;
  o.floppy = test::TestDrive::InMemory(disk);
  o.mounts = {{'C', c.path()}};
  auto h = std::make_unique<test::Harness>(std::move(o));
  h->StartUp();
  return h;
}

// What menu item 5 writes for the disk.
std::string ItemFive(const floppy::Disk& disk) {
  TempFolder c;
  auto h = Machine(disk, c);
  h->term.Keys("C:\\ESSAI").Key(13).Key(' ');
  CompactDisk(h->s);
  return c.Read("ESSAI.KVR");
}

// The disk menu item 6 leaves from the image, on a blank disk.
floppy::Disk ItemSix(const std::string& image) {
  TempFolder c;
  c.Write("ESSAI.KVR", image);
  auto h = Machine(test::TestDrive::BlankDisk(), c);
  h->term.Keys("C:\\ESSAI").Key(13).Key(' ').Key(13);
  DecompactImage(h->s);
  return *h->floppy->disk();
}

std::string FaceBytes(const floppy::Disk& d) {
  floppy::Disk one;
  for (int c = 0; c < floppy::kCylinders; ++c) one.SetTrack(0, c, d.track(0, c));
  return AsText(test::EncodeAs(one, ".fd"));
}

// Each file's entry and bytes, as the catalogue gives them.
std::vector<std::pair<DirEntry, std::vector<uint8_t>>> Files(const floppy::Disk& disk) {
  test::VolumeRig rig(test::TestDrive::InMemory(disk));
  const Catalogue& cat = rig.vol.ReadCatalogue();
  std::vector<std::pair<DirEntry, std::vector<uint8_t>>> files;
  for (int i = 0; i <= cat.LastIndex; ++i) files.emplace_back(cat.entries[i], rig.vol.ReadFile(i));
  return files;
}

// Every disk on every kind of image: the .KVR is item 5's, and unpacked onto a new image of the
// same kind it gives item 6's disk, which holds the source's files.
TEST(PackUnpack, AreMenuItemsFiveAndSix) {
  const ThomsonDisk disks[] = {test::EmptyDisk(), test::FullDisk(), test::FragmentedDisk()};
  for (const ThomsonDisk& source : disks) {
    const std::string item5 = ItemFive(source.disk);
    const std::string item6 = FaceBytes(ItemSix(item5));
    EXPECT_EQ(Files(DiskOf(item6, false)), Files(source.disk));
    for (Holder h : kHolders) {
      SCOPED_TRACE(NameOf(h));
      TempFolder folder;
      const auto in = PutImage(folder, "in", source.disk, h);
      const std::string kvr = (folder / "disk.KVR").string();
      auto r = Kvr(std::vector<std::string>{"pack", in.path, kvr} + in.face);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_EQ(folder.Read("disk.KVR"), item5);

      // Onto a new image, and onto the same face of an image that exists and holds no file.
      const bool sap = h == Holder::kSap;
      const std::string fresh = sap ? "new.sap" : "new.fd";
      r = Kvr({"unpack", kvr, (folder / fresh).string()});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_EQ(FaceBytes(DiskOf(folder.Read(fresh), sap)), item6);

      const auto onto = PutImage(folder, "onto", ThomsonDisk().disk, h);
      const std::string other_face =
          h == Holder::kFace1 ? folder.Read("onto.fd").substr(0, 327680) : "";
      r = Kvr(std::vector<std::string>{"unpack", kvr, onto.path} + onto.face);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string written = sap ? "onto.sap" : "onto.fd";
      EXPECT_EQ(FaceBytes(DiskOf(folder, written, h)), item6);
      if (h == Holder::kFace1) {
        EXPECT_EQ(folder.Read("onto.fd").substr(0, 327680), other_face);
      }
    }
  }
}

// A failed command leaves every file as it was and makes none.
TEST(PackUnpack, RefusalsAndFailuresChangeNothing) {
  TempFolder folder;
  const ThomsonDisk full = test::FullDisk();
  const auto disk = PutImage(folder, "full", full.disk, Holder::kFd);
  const auto fresh = PutImage(folder, "fresh", ThomsonDisk().disk, Holder::kFd);
  floppy::Disk damaged = full.disk;
  damaged.SetBadCrc(0, 30, 4, true);
  const auto bad = PutImage(folder, "bad", damaged, Holder::kSap);
  floppy::Disk no_fat = ThomsonDisk().disk;
  no_fat.SetBadCrc(0, 20, 2, true);
  const auto unreadable = PutImage(folder, "nofat", no_fat, Holder::kSap);
  folder.Write("old.KVR", "an older image");
  folder.Write("short.KVR", std::string(200, '\xFF'));
  std::string cut = ItemFive(full.disk);
  cut.pop_back();
  folder.Write("cut.KVR", cut);
  folder.Write("fresh.KVR", ItemFive(ThomsonDisk().disk));
  const std::string kvr = (folder / "fresh.KVR").string();

  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"pack", disk.path, (folder / "old.KVR").string()}, "old.KVR: already exists; --force"},
      {{"pack", bad.path, (folder / "new.KVR").string()}, "bad.sap: error 201"},
      {{"pack", (folder / "none.fd").string(), (folder / "new.KVR").string()},
       "none.fd: no such file"},
      {{"unpack", (folder / "none.KVR").string(), (folder / "new.fd").string()},
       "none.KVR: cannot open it: No such file or directory"},
      {{"unpack", (folder / "short.KVR").string(), fresh.path},
       "short.KVR: error 62 (read past the end of a file): its sector map announces 327840 bytes, "
       "the file holds 200"},
      {{"unpack", (folder / "cut.KVR").string(), (folder / "new.fd").string()},
       "cut.KVR: error 62"},
      {{"unpack", kvr, disk.path}, "full.fd: holds 2 files; --force writes over them"},
      {{"unpack", kvr, unreadable.path},
       "nofat.sap: its catalogue cannot be read (error 201 (the THOMSON disk is missing or "
       "unreadable, or has bad sectors)); --force writes over it"},
      {{"unpack", kvr, (folder / "nofolder" / "new.fd").string()}, "its folder does not exist"},
  };
  const auto before = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      files.emplace_back(e.path().filename(), folder.Read(e.path().filename().string()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto files = before();
  for (const auto& c : cases) {
    const auto r = Kvr(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(before(), files) << c.args[0] << " " << c.args[1];
  }

  // A read-only image is not written, files or no files.
  ASSERT_EQ(chmod(fresh.path.c_str(), 0444), 0);
  if (access(fresh.path.c_str(), W_OK) != 0) {  // root writes anyway
    const auto r = Kvr({"unpack", kvr, fresh.path, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fresh.fd: cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(before(), files);
  }

  // --force replaces the .KVR and writes over the files.
  EXPECT_EQ(Kvr({"pack", disk.path, (folder / "old.KVR").string(), "--force"}).status, 0);
  EXPECT_EQ(folder.Read("old.KVR"), ItemFive(full.disk));
  const auto r = Kvr({"unpack", kvr, disk.path, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FaceBytes(DiskOf(folder, "full.fd", Holder::kFd)),
            FaceBytes(ItemSix(folder.Read("fresh.KVR"))));
}

// What the format of a worn disk cannot lay out: a track the image stores fails the command,
// one it does not is left to the Fat the image brings back.
TEST(PackUnpack, TracksTheFormatCannotLayOut) {
  const ThomsonDisk source =
      test::FragmentedDisk();  // blocks 0, 5, 39, 42-44, 77, 100, 120-121, 159
  const std::optional<ImageFile> image = DecodeImage(test::AsBytes(ItemFive(source.disk)));
  ASSERT_TRUE(image);
  {
    test::VolumeRig rig(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
    rig.drive->FailFormat(12, -1);
    rig.drive->FailFormat(70, -1);
    EXPECT_EQ(rig.vol.FormatAndDecompact(*image), (std::vector<int>{12, 70}));
    // The other tracks are item 6's; those two stay as the blank disk had them.
    const floppy::Disk item6 = ItemSix(ItemFive(source.disk));
    for (int t = 0; t < kTracks; ++t)
      EXPECT_EQ(rig.drive->disk()->track(0, t).empty(), t == 12 || t == 70) << t;
    for (int t : {0, 2, 19, 20, 21, 38, 60, 79})
      for (int r = 1; r <= 16; ++r)
        EXPECT_EQ(test::SectorOf(*rig.drive->disk(), t, r), test::SectorOf(item6, t, r)) << t;
  }
  {
    test::VolumeRig rig(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
    rig.drive->FailFormat(38, -1);
    EXPECT_EQ(test::ErrorOf([&] { rig.vol.FormatAndDecompact(*image); }), 202);
  }
  {
    test::VolumeRig rig(test::TestDrive::InMemory(test::TestDrive::BlankDisk()));
    rig.drive->FailFormat(20, -1);
    EXPECT_EQ(test::ErrorOf([&] { rig.vol.FormatAndDecompact(*image); }), 209);
  }
}

}  // namespace
}  // namespace kvr
