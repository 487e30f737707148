// Further window messages, hit-test codes and placement flags of the window functions. The window
// functions themselves are in Window.h; these values only travel in messages and arguments.
#pragma once

#include "WinTypes.h"

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_APP = 0x8000;

constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_SHOWWINDOW = 0x0040;

#define IDC_HAND (reinterpret_cast<const char*>(static_cast<uintptr_t>(32649)))

// Signed coordinates packed into an LPARAM (WM_NCHITTEST and others).
inline int GET_X_LPARAM(LPARAM value) { return static_cast<short>(static_cast<WORD>(value & 0xFFFF)); }
inline int GET_Y_LPARAM(LPARAM value) { return static_cast<short>(static_cast<WORD>((value >> 16) & 0xFFFF)); }
inline LPARAM MAKELPARAM_XY(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}
