// A new file kept to its owner (a private key): on Windows its access list names the user who
// made it and no one else, whatever the folder would have handed down.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileWrite.h"
#include "TestFiles.h"
#include "Win32Utf16.h"

namespace vexor {
namespace {

using testing::TempDir;

// The SIDs the file's access list allows anything to, as text ("S-1-5-21-..."); "(none)" when
// the file has no list at all (everyone may do everything).
std::vector<std::string> AllowedSids(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = Utf16FromUtf8(path);
  const DWORD error = ::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                              nullptr, &descriptor);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::string> sids;
  if (acl == nullptr) sids.push_back("(none)");
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    LPSTR text = nullptr;
    if (::ConvertSidToStringSidA(sid, &text)) {
      sids.emplace_back(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return sids;
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[256];
  DWORD size = sizeof buffer;
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, size, &size));
  ::CloseHandle(token);
  LPSTR text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::string sid = text ? text : "";
  ::LocalFree(text);
  return sid;
}

// The operating system itself (LocalSystem), which Windows lets at every file whatever its list
// says; Wine names it in every list it makes from a file's POSIX mode.
constexpr const char* kLocalSystem = "S-1-5-18";
// Everyone.
constexpr const char* kWorld = "S-1-1-0";

TEST(Win32NewFileTest, AnOwnerOnlyFileAllowsItsMakerAloneAndAnOtherFileIsLeftToTheFolder) {
  TempDir dir;
  const std::string key = dir.Path("release.key"), pub = dir.Path("release.pub");
  WriteNewFile(key, "ed25519-private ...\n", true);
  WriteNewFile(pub, "ed25519 ...\n", false);
  const std::string user = CurrentUserSid();
  const std::vector<std::string> keyAllows = AllowedSids(key), pubAllows = AllowedSids(pub);
  EXPECT_NE(std::find(keyAllows.begin(), keyAllows.end(), user), keyAllows.end());
  for (const std::string& sid : keyAllows) {
    EXPECT_TRUE(sid == user || sid == kLocalSystem) << sid << " may open the private key";
  }
  // The public half keeps what the folder hands down, which lets others read it.
  EXPECT_NE(std::find(pubAllows.begin(), pubAllows.end(), kWorld), pubAllows.end())
      << ::testing::PrintToString(pubAllows);
}

}  // namespace
}  // namespace vexor
