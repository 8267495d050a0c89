// The version resource of the built installer, read back the way Windows reads it for the file's
// properties: the fixed numbers and the texts of the one translation it declares.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The program under test and the project's version, handed over by the build.
const wchar_t* const kProgram = VALDERA_TEST_PROGRAM;
constexpr WORD kMajor = VALDERA_TEST_VERSION_MAJOR;
constexpr WORD kMinor = VALDERA_TEST_VERSION_MINOR;
constexpr WORD kPatch = VALDERA_TEST_VERSION_PATCH;
const wchar_t* const kVersionText = VALDERA_TEST_VERSION_TEXT;

// A build that trusts a throwaway key instead of the publisher's says so in the file's description.
#ifdef VALDERA_TEST_THROWAWAY_KEY
const wchar_t* const kDescription =
    L"Instalador do cliente Valdera QX - TESTE, sem a chave de assinatura oficial";
#else
const wchar_t* const kDescription = L"Instalador do cliente Valdera QX";
#endif

// Portuguese (Brazil), the program's language, with UTF-16 texts.
constexpr WORD kLanguage = 0x0416;
constexpr WORD kCodePage = 1200;

struct Translation {
    WORD language;
    WORD codePage;
};

class VersionInfo : public testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(kProgram, &ignored);
        ASSERT_NE(size, 0u) << "no version resource in the program (error " << GetLastError() << ")";
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(kProgram, 0, size, block_.data()));
    }

    // The value at PATH in the resource, or nullptr when it has none.
    const void* Query(const std::wstring& path, UINT& length) {
        void* value = nullptr;
        length = 0;
        if (!VerQueryValueW(block_.data(), path.c_str(), &value, &length)) return nullptr;
        return value;
    }

    std::vector<std::uint8_t> block_;
};

TEST_F(VersionInfo, FixedPartCarriesTheProjectVersionOfAnApplication) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD versionMs = MAKELONG(kMinor, kMajor);
    const DWORD versionLs = MAKELONG(0, kPatch);
    EXPECT_EQ(fixed->dwFileVersionMS, versionMs);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLs);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMs);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLs);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // A release is neither a debug, pre-release, patched nor private build.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

TEST_F(VersionInfo, TextsStandInTheOneDeclaredTranslation) {
    UINT length = 0;
    const auto* translations = static_cast<const Translation*>(Query(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translations, nullptr);
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translations->language, kLanguage);
    EXPECT_EQ(translations->codePage, kCodePage);

    const struct {
        const wchar_t* name;
        std::wstring expected;
    } cases[] = {
        {L"ProductName", L"Valdera QX"},
        {L"FileDescription", kDescription},
        {L"CompanyName", L"Valdera QX"},
        {L"FileVersion", kVersionText},
        {L"ProductVersion", kVersionText},
        // The name the file was built with, whatever it is later renamed to.
        {L"OriginalFilename", kProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(std::wstring(c.name)));
        wchar_t path[64];
        swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", kLanguage, kCodePage, c.name);
        const auto* text = static_cast<const wchar_t*>(Query(path, length));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), c.expected);
    }
}

} // namespace
