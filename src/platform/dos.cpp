#include "platform/dos.h"

#include "platform/error.h"

// Placeholder: every service answers as a machine with no DOS drive would.

namespace kvr {

struct Dos::Impl {
  std::map<char, std::filesystem::path> drives;
};

DosFile::DosFile(DosFile&& other) noexcept : dos_(other.dos_), handle_(other.handle_) {
  other.dos_ = nullptr;
}
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    Close();
    dos_ = other.dos_, handle_ = other.handle_;
    other.dos_ = nullptr;
  }
  return *this;
}
DosFile::~DosFile() {
  Close();
}
size_t DosFile::Read(std::span<uint8_t>) {
  return 0;
}
void DosFile::Write(std::span<const uint8_t>) {}
uint32_t DosFile::Length() const {
  return 0;
}
void DosFile::Close() {
  dos_ = nullptr;
}

Dos::Dos(std::map<char, std::filesystem::path> drives) : impl_(std::make_unique<Impl>()) {
  impl_->drives = std::move(drives);
}
Dos::~Dos() = default;
uint8_t Dos::CurrentDrive() const {
  return 2;
}
void Dos::SelectDrive(uint8_t) {}
int Dos::GetCurrentDirectory(uint8_t, std::string& path) const {
  path.clear();
  return 0;
}
int Dos::ChangeDirectory(std::string_view) {
  return 3;
}
void Dos::SetDta(std::span<uint8_t, 43>) {}
bool Dos::FindFirst(std::string_view, uint16_t) {
  return false;
}
bool Dos::FindNext() {
  return false;
}
DosDate Dos::Today() const {
  return {};
}
DosFile Dos::Create(std::string_view) {
  Raise(76);
}
DosFile Dos::OpenRead(std::string_view) {
  Raise(53);
}
DosFile Dos::OpenReadWrite(std::string_view) {
  Raise(76);
}
void Dos::Rename(std::string_view, std::string_view) {
  Raise(53);
}
void Dos::Delete(std::string_view) {
  Raise(53);
}
void Dos::CloseAll() {}

}  // namespace kvr
