#pragma once

// Wisterly, the view module of the withholding sub-application: its exports, its state and the
// start-up sequence its initialisation runs.
//
// The shell calls InitSubApp and ShowFrmView when the operator enters the sub-application and
// FreeDLLProc when it is left; a later entry calls InitSubApp and ShowFrmView again on the
// still-loaded library. Other modules of the sub-application call the refresh exports after
// they changed declaration data. No exception leaves an export.

#include "qelv/wisterly/wisterlyexport.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qelv::wisterly {

class Tfrm_MainFrame;

// The start-up sequence: true when the sub-application is ready to show its page; false with
// the reason (which InitSubApp hands the shell under ResultMsgStr).
using StartUpSequence = std::function<bool(std::string &reason)>;
// Installs the sequence InitSubApp runs; an empty one restores RunStartUp (sysinit.h). Returns
// the previous one.
QELV_WISTERLY_EXPORT StartUpSequence setStartUpSequence(StartUpSequence sequence);

// True until ShowFrmView first created the main page in this load of the library.
QELV_WISTERLY_EXPORT bool FirstEntry();
// The main page; null before ShowFrmView and after the shell freed it.
QELV_WISTERLY_EXPORT Tfrm_MainFrame *MainPage();

} // namespace qelv::wisterly

extern "C" {
// The view exports: non-zero for success. buffer is the address of the caller's 500-byte
// buffer (VornGetMem); InitSubApp writes its failure reason there under "ResultMsgStr",
// ShowFrmView reads it as a parameter string (ModalFormMsg), FreeDLLProc leaves it alone.
QELV_WISTERLY_EXPORT int InitSubApp(void *appHandle, char **buffer);
QELV_WISTERLY_EXPORT int ShowFrmView(void *appHandle, void *viewForm, char **buffer);
QELV_WISTERLY_EXPORT int FreeDLLProc(void *appHandle, char **buffer);
// The refresh exports; their arguments are not used. Without a main page they do nothing.
QELV_WISTERLY_EXPORT void ShowMainPage(std::int32_t, std::int32_t, std::int32_t);
// Both lists refilled, the current period's first row chosen (after an exchange).
QELV_WISTERLY_EXPORT void RefreshSBFKCG(std::int32_t, std::int32_t, std::int32_t);
// The figures of both lists from what is stored, the operator's choice kept (after a business
// page saved rows).
QELV_WISTERLY_EXPORT void RefreshDQYNSE(std::int32_t, std::int32_t, std::int32_t);
}
