// Memo1's log on Win32: long lines wrap, the cap counts the log's lines, and new lines leave the
// operator's selection and view alone unless the view was at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "FormDesign.h"
#include "Win32Log.h"

namespace vexor::win32 {
namespace {

constexpr UINT kFlush = WM_USER + 1;

// A log in an edit control of Memo1's size and style, in a window never shown.
class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_POPUP | LogBox::kStyle, 0, 0, 433, 361, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit_, nullptr);
    log_.Attach(edit_, edit_, kFlush);
  }
  void TearDown() override { ::DestroyWindow(edit_); }

  std::wstring Text() const {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
  }
  int ScreenLines() const { return static_cast<int>(::SendMessageW(edit_, EM_GETLINECOUNT, 0, 0)); }
  int FirstShown() const {
    return static_cast<int>(::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0));
  }
  std::pair<DWORD, DWORD> Selected() const {
    DWORD start = 0, end = 0;
    ::SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  void AppendNumbered(int from, int count, std::size_t width = 10) {
    for (int i = from; i < from + count; ++i) {
      std::wstring line = L"line " + std::to_wstring(i) + L" ";
      line.resize(std::max(width, line.size()), L'x');
      log_.Queue(line);
    }
    log_.Flush();
  }

  HWND edit_ = nullptr;
  LogBox log_;
};

TEST_F(LogFixture, ALongLineWrapsInsteadOfRunningPastTheEdge) {
  log_.Append(std::wstring(300, L'w'));
  EXPECT_EQ(log_.LineCount(), 1);
  EXPECT_GT(ScreenLines(), 1) << "the line did not wrap";
  EXPECT_EQ(::GetWindowLongW(edit_, GWL_STYLE) & (ES_AUTOHSCROLL | WS_HSCROLL), 0);
}

// Each line wraps to several screen lines; the cap keeps the newest kLogLineLimit of the log's.
TEST_F(LogFixture, TheCapCountsTheLogsLinesNotTheScreenLines) {
  AppendNumbered(0, design::kLogLineLimit + 5, 120);
  EXPECT_EQ(log_.LineCount(), design::kLogLineLimit);
  EXPECT_GT(ScreenLines(), design::kLogLineLimit);
  const std::wstring text = Text();
  EXPECT_EQ(text.rfind(L"line 5 ", 0), 0u) << "the oldest five lines go";
  EXPECT_EQ(text.find(L"line 4 "), std::wstring::npos);
  int breaks = 0;
  for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos;
       at = text.find(L"\r\n", at + 2)) {
    ++breaks;
  }
  EXPECT_EQ(breaks, design::kLogLineLimit - 1);
  // Appended one at a time too.
  log_.Append(L"one more");
  EXPECT_EQ(log_.LineCount(), design::kLogLineLimit);
  EXPECT_EQ(Text().rfind(L"line 6 ", 0), 0u);
}

TEST_F(LogFixture, NewLinesLeaveTheOperatorsSelectionOnItsText) {
  AppendNumbered(0, 20);  // lines of 10 characters and a line break
  ::SendMessageW(edit_, EM_SETSEL, 120, 127);
  ASSERT_EQ(Text().substr(120, 7), L"line 10");
  AppendNumbered(20, 5);
  EXPECT_EQ(Selected(), (std::pair<DWORD, DWORD>{120, 127}));
  // With the oldest three lines cut off, the selection moves with its text.
  AppendNumbered(25, design::kLogLineLimit - 25 + 3);
  EXPECT_EQ(Selected(), (std::pair<DWORD, DWORD>{120 - 36, 127 - 36}));
  EXPECT_EQ(Text().substr(120 - 36, 7), L"line 10");
}

TEST_F(LogFixture, TheViewFollowsNewLinesOnlyWhenItWasAtTheEnd) {
  AppendNumbered(0, 200);
  const int atEnd = FirstShown();
  EXPECT_GT(atEnd, 0) << "at the end after the first lines";
  AppendNumbered(200, 50);
  EXPECT_GT(FirstShown(), atEnd) << "followed the new lines";
  ::SendMessageW(edit_, WM_VSCROLL, SB_TOP, 0);
  ASSERT_EQ(FirstShown(), 0);
  AppendNumbered(250, 50);
  EXPECT_EQ(FirstShown(), 0) << "the operator reading the top was moved";
}

// What the operator types is part of the log: the cap counts it too.
TEST_F(LogFixture, LinesTheOperatorTypedCountTowardsTheCap) {
  AppendNumbered(0, 3);
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
  ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r\ntyped\r\ntoo"));
  ::SendMessageW(edit_, EM_SETMODIFY, TRUE, 0);
  log_.Append(L"next");
  EXPECT_EQ(log_.LineCount(), 6);
  AppendNumbered(3, design::kLogLineLimit - 6 + 1);
  EXPECT_EQ(log_.LineCount(), design::kLogLineLimit);
  EXPECT_EQ(Text().rfind(L"line 1 ", 0), 0u);
}

}  // namespace
}  // namespace vexor::win32
