// The version resources of the Windows DLLs, read back as Windows shows them in a file's
// properties: through GetFileVersionInfoW and VerQueryValueW.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the version resource of each DLL and compares it with the version the build defines.
// read_version_info copies the whole resource block of a file into data, and text() and fixed()
// look up entries in that copy without going back to the file. A missing resource or entry comes
// back as nullopt or a null pointer, so the tests assert presence before they dereference.
struct VersionInfo {
  std::vector<char> data;

  std::optional<std::wstring> text(const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    // The path names one string table by its language and code page in hex; a string stored only
    // under another table counts as absent.
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    // An entry of length zero is treated like a missing one.
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || length == 0) {
      return std::nullopt;
    }
    // Copies up to the terminating null, so the result does not depend on data any more.
    return std::wstring(static_cast<const wchar_t*>(value));
  }
  // The pointer leads into data, so it holds only while this object lives and data is left
  // unchanged.
  const VS_FIXEDFILEINFO* fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
};

std::optional<VersionInfo> read_version_info(const fs::path& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  VersionInfo info;
  info.data.resize(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data.data())) return std::nullopt;
  return info;
}

// Widens char by char, which is right for ASCII only, such as a version number.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(VersionResource, BothDllsCarryTheProjectVersion) {
  for (const char* file : {STRATEGY_DLL, INSTALLER_DLL}) {
    SCOPED_TRACE(file);
    auto info = read_version_info(file);
    ASSERT_TRUE(info.has_value()) << "no version resource, error " << GetLastError();
    EXPECT_EQ(info->text(L"ProductName"), L"Halvorn");
    EXPECT_EQ(info->text(L"ProductVersion"), wide(HALVORN_VERSION));
    EXPECT_EQ(info->text(L"FileVersion"), wide(HALVORN_VERSION));
    EXPECT_EQ(info->text(L"OriginalFilename"), fs::path(file).filename().wstring());
    const auto copyright = info->text(L"LegalCopyright");
    ASSERT_TRUE(copyright.has_value());
    EXPECT_TRUE(copyright->starts_with(L"Copyright")) << fs::path(*copyright).string();
    const auto description = info->text(L"FileDescription");
    ASSERT_TRUE(description.has_value());
    EXPECT_NE(description->find(L"Halvorn"), std::wstring::npos);

    // The numeric version that Windows compares: major.minor.patch.tweak.
    const VS_FIXEDFILEINFO* fixed = info->fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The upper half of the double word is the major version and the lower half the minor: 2.5 is
    // stored as 0x00020005.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), HALVORN_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), HALVORN_VERSION_MINOR);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  }
}

TEST(VersionResource, TheTwoDllsDescribeThemselvesApart) {
  auto strategy = read_version_info(STRATEGY_DLL);
  auto installer = read_version_info(INSTALLER_DLL);
  ASSERT_TRUE(strategy && installer);
  // Two missing descriptions would compare equal, so this fails as well when neither DLL has one.
  EXPECT_NE(strategy->text(L"FileDescription"), installer->text(L"FileDescription"));
}

}  // namespace
