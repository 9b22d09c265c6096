#pragma once

// Codes of the window-message protocol between the packages, the modules and the shell's main
// window (class "Tfrm_MainFrame" on the message bus). Plain messages carry no data; the text
// messages travel as copy-data with the code as the copy-data code and a NUL-ended GBK text.

#include "qelv/platform/messagebus.h"

#include <cstdint>

namespace qelv::keystone {

inline constexpr const char *kMainFrameClass = "Tfrm_MainFrame";

// A hosted form carries its receiver handle on the message bus in this widget property (and
// the property "qelvForm" true); the handle in a tab registration text names the form.
inline constexpr const char *kFormHandleProperty = "qelvWindowHandle";
inline constexpr const char *kHostedFormProperty = "qelvForm";

inline constexpr std::uint32_t FM_CLOSEFORM = platform::kWmUser + 0x100;         // 0x500 plain
inline constexpr std::uint32_t FM_CLOSEFRAME = platform::kWmUser + 0x101;        // 0x501 plain
inline constexpr std::uint32_t FM_ADDFORMTAB = platform::kWmUser + 0x102;        // 0x502 text
inline constexpr std::uint32_t FM_SHOWHELPPAGE = platform::kWmUser + 0x104;      // 0x504 plain
inline constexpr std::uint32_t FM_TOGGLEHELP = platform::kWmUser + 0x106;        // 0x506 plain
inline constexpr std::uint32_t FM_NETSTATUS = platform::kWmUser + 0x108;         // 0x508 plain
inline constexpr std::uint32_t FM_RUNHELP = platform::kWmUser + 0x110;           // 0x510 plain
inline constexpr std::uint32_t FM_ACTIVATETAB = platform::kWmUser + 0x115;       // 0x515 text
inline constexpr std::uint32_t FM_FORMCLOSED = platform::kWmUser + 0x116;        // 0x516 text
inline constexpr std::uint32_t FM_SKINCHANGE = platform::kWmUser + 0x117;        // 0x517 plain
inline constexpr std::uint32_t FM_STATUSTEXT = platform::kWmUser + 0x118;        // 0x518 text
inline constexpr std::uint32_t FM_APPEXIT = platform::kWmUser + 0x119;           // 0x519 plain
inline constexpr std::uint32_t FM_APPLOGOUT = platform::kWmUser + 0x120;         // 0x520 plain
inline constexpr std::uint32_t FM_APPCHANGECOMPANY = platform::kWmUser + 0x121;  // 0x521 plain
inline constexpr std::uint32_t FM_MENUVISIBLE = platform::kWmUser + 0x122;       // 0x522 text
inline constexpr std::uint32_t FM_CLOSETAB = platform::kWmUser + 0x123;          // 0x523 text
inline constexpr std::uint32_t FM_CLOSEOTHERTABS = platform::kWmUser + 0x124;    // 0x524 text
inline constexpr std::uint32_t FM_NEWBULLETIN = platform::kWmUser + 0x126;       // 0x526 text
inline constexpr std::uint32_t FM_SWITCHCOMPANY = platform::kWmUser + 0x127;     // 0x527 text
inline constexpr std::uint32_t FM_ACTIVATEINSTANCE = platform::kWmUser + 0x1000; // 0x1400 posted

// FM_CLOSEFORM's first parameter when the program is being closed without questions: the form
// closes without asking about what it holds unsaved, and saves nothing.
inline constexpr std::int64_t kCloseWithoutAsking = 1;
// FM_CLOSEFORM's first parameter when the form is only asked whether it may close: it asks about
// what it holds unsaved and answers 1 when it may close, 0 when it stays; it does not close.
inline constexpr std::int64_t kAskBeforeClosing = 2;

} // namespace qelv::keystone
