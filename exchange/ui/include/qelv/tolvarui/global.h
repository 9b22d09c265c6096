#pragma once

// TolvarUi: the exchange's widget code (message boxes, the skin of its forms' controls). Its
// routines belong to the exchange package and keep its namespace, qelv::tolvar; the exchange
// library itself stays free of widgets.

#if defined(TOLVARUI_LIBRARY)
#define TOLVARUI_EXPORT __attribute__((visibility("default")))
#else
#define TOLVARUI_EXPORT
#endif
