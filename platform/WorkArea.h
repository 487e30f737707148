// The work area of the simulated screen: the part of the primary screen not covered by the task
// bar. One value per process; it starts as a 1920 x 1080 screen with a 40-pixel task bar at the
// bottom, and SPI_SETWORKAREA changes it.
#pragma once

#include "WinGeometry.h"
#include "WinTypes.h"

constexpr UINT SPI_SETWORKAREA = 0x002F;
constexpr UINT SPI_GETWORKAREA = 0x0030;

// Any thread. SPI_GETWORKAREA writes the work area into the RECT at param; SPI_SETWORKAREA
// takes it from there (a null RECT restores the start value). Any other action, or a null RECT
// for SPI_GETWORKAREA, gives FALSE with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni);
