// Reads back what Windows takes from Pellmor.exe and rfa.exe besides their code: the version
// resource that Explorer's Properties show, and the application manifest that the loader applies.
// Runs in the directory that holds both programs (an unpacked zip, or the build directory).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "version.h"

namespace {

const char* const kPrograms[] = {"Pellmor.exe", "rfa.exe"};

std::string FullPath(const char* name) {
  char path[MAX_PATH];
  DWORD length = GetFullPathNameA(name, MAX_PATH, path, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// The version resource as the version API reads it; strings are looked up through the
// resource's own translation table, as Explorer does.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool Present() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  std::string Text(const char* name) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < 2 * sizeof(WORD)) {
      return "(no translation table)";
    }
    const WORD* translation = static_cast<const WORD*>(value);
    char key[96];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
                  name);
    if (!VerQueryValueA(data_.data(), key, &value, &length) || length == 0) return "(none)";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<char> data_;
};

// The bytes of the manifest resource the loader reads, empty when there is none.
std::string Manifest(const std::string& path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return std::string();
  std::string text;
  HRSRC found = FindResourceA(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes != nullptr) text.assign(bytes, SizeofResource(module, found));
  FreeLibrary(module);
  return text;
}

// Well-formed UTF-8: each lead byte followed by as many continuation bytes as it announces.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t follow = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
    } else if (lead >= 0xE0) {
      follow = 2;
    } else if (lead >= 0xC2) {
      follow = 1;
    } else if (lead >= 0x80) {
      return false;
    }
    if (lead > 0xF4 || text.size() - i <= follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

TEST(VersionResource, NamesTheProductItsVersionAndTheFile) {
  const DWORD versionHigh = (PELLMOR_VERSION_MAJOR << 16) | PELLMOR_VERSION_MINOR;
  const DWORD versionLow = PELLMOR_VERSION_PATCH << 16;
  for (const char* name : kPrograms) {
    SCOPED_TRACE(name);
    std::string path = FullPath(name);
    VersionInfo info(path);
    ASSERT_TRUE(info.Present()) << path << ": no version resource";
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(info.Text("ProductName"), "Pellmor");
    EXPECT_EQ(info.Text("FileVersion"), PELLMOR_VERSION_STRING);
    EXPECT_EQ(info.Text("ProductVersion"), PELLMOR_VERSION_STRING);
    EXPECT_EQ(info.Text("OriginalFilename"), name);
    EXPECT_EQ(info.Text("LegalCopyright").rfind("Copyright (c) ", 0), 0u)
        << info.Text("LegalCopyright");
    EXPECT_NE(info.Text("LegalCopyright").find("the Pellmor authors"), std::string::npos);
    EXPECT_NE(info.Text("FileDescription").find("RFA archives"), std::string::npos)
        << info.Text("FileDescription");
  }
}

TEST(Manifest, RunsAsInvokerOnEverySupportedSystemWithTheOldCommonControlsAwareOfTheDpi) {
  const char* const kSupportedSystems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* name : kPrograms) {
    SCOPED_TRACE(name);
    std::string manifest = Manifest(FullPath(name));
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";
    // UTF-8 as declared, without a byte order mark or the zero bytes of UTF-16.
    EXPECT_EQ(manifest.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << manifest;
    EXPECT_EQ(manifest.find('\0'), std::string::npos);
    EXPECT_TRUE(IsUtf8(manifest));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    for (const char* system : kSupportedSystems) {
      EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + system + "\"/>"),
                std::string::npos)
          << system;
    }
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    // Paths past MAX_PATH without the long form, where the system allows them.
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
    // Aware of the DPI: per monitor (version 2) on Windows 10 and later, of the system's before;
    // without it Windows stretches the window's pixels.
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">PerMonitorV2, System</dpiAwareness>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                            "WindowsSettings\">true</dpiAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find("</assembly>"), std::string::npos);
  }
}

}  // namespace
