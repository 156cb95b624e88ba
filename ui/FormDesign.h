// The window as designed, shared by both windows (Qt on Linux, Win32 on Windows): every control's
// name, parent, pixel geometry (96 dpi), text, font and visibility, the window's client size, and
// the constants the two behave by. No toolkit and no OS here; the Qt form (Unit_Vexor_prog.ui)
// is checked against this table by its tests, and the Win32 window is built from it.
//
// Texts are Windows-1251 bytes, as the window's texts are everywhere in the program.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Display.h"
#include "Texts.h"

namespace vexor::design {

inline constexpr int kClientWidth = 451;
inline constexpr int kClientHeight = 597;
inline constexpr std::string_view kDesignCaption = "USB RFID UpDate";

// Timer1: one poll every 1500 ms.
inline constexpr int kPollIntervalMs = 1500;

// The log keeps the newest lines only, so a device that talks without end cannot exhaust memory
// or slow the window down.
inline constexpr int kLogLineLimit = 10000;

// The exit status of a program ended by the line handler (device error or missing image).
inline constexpr int kEndProgramStatus = 1;

// The line the Test button hands to Obrab as if the device had sent it: a request for block 999
// of 0x044 bytes, so the window enters test mode and the device gets a 68-byte identity frame.
inline constexpr std::string_view kTestLine = "ASK044 999";

// Colours the design fixes.
inline constexpr Rgb kLogBackground = 0x00FFFF;  // aqua
inline constexpr Rgb kGaugeFore = kRed;
inline constexpr Rgb kGaugeBack = kLime;

enum class Control { Form1, Panel1, btAsk, Panel2, Label1, Gauge1, RadioGroup1, Memo1, Button1, btTst };

struct FontDesign {
  std::string_view family;
  int pixelHeight;  // character height in pixels
  bool bold;        // the heavy face ("Arial Black" is asked for bold where it is missing)
  bool cyrillic;    // asks for the Cyrillic character set
};

struct ControlDesign {
  Control id;
  std::string_view name;
  Control parent;  // Form1 for Form1 itself
  int x, y, width, height;
  std::string_view text;  // Windows-1251; empty for controls without one
  FontDesign font;
  bool visible;
  bool centred;  // text centred in the control
};

inline constexpr FontDesign kFormFont{"MS Sans Serif", 11, false, false};
inline constexpr FontDesign kBannerFont{"Arial Black", 16, true, true};
inline constexpr FontDesign kPanel2Font{"Courier New", 13, false, true};

// Creation order is parents first; the order of Panel2's children is also the designed tab
// order for those that take focus (RadioGroup1, Memo1, Button1, btTst), and puts the buttons
// above Label1, on whose band they sit.
// clang-format off
inline constexpr std::array<ControlDesign, 10> kControls{{
    {Control::Form1, "Form1", Control::Form1, 0, 0, kClientWidth, kClientHeight, kDesignCaption, kFormFont, true, false},
    {Control::Panel1, "Panel1", Control::Form1, 0, 0, 451, 33, texts::kStep1, kBannerFont, true, true},
    {Control::btAsk, "btAsk", Control::Panel1, 376, 4, 57, 25, "Ask", kBannerFont, false, true},
    {Control::Panel2, "Panel2", Control::Form1, 0, 33, 451, 564, "", kPanel2Font, true, false},
    {Control::RadioGroup1, "RadioGroup1", Control::Panel2, 176, 32, 129, 145, "", {"MS Sans Serif", 13, false, false}, true, false},
    {Control::Memo1, "Memo1", Control::Panel2, 8, 192, 433, 361, "", {"Courier New", 11, false, true}, true, false},
    {Control::Button1, "Button1", Control::Panel2, 8, 8, 105, 25, texts::kPortSearch, kPanel2Font, true, true},
    {Control::btTst, "btTst", Control::Panel2, 336, 8, 89, 25, "Test", kPanel2Font, true, true},
    {Control::Label1, "Label1", Control::Panel2, 8, 8, 433, 25, texts::kSelectPort, {"MS Sans Serif", 19, false, false}, true, true},
    {Control::Gauge1, "Gauge1", Control::Panel2, 8, 40, 433, 137, "", {"Arial Black", 21, true, true}, false, true},
}};
// clang-format on

constexpr const ControlDesign& Design(Control id) {
  for (const ControlDesign& control : kControls) {
    if (control.id == id) return control;
  }
  return kControls[0];
}

}  // namespace vexor::design
