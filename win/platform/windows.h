// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's platform layer: the window-system interface the program is written
// against, offered under its published names. Handle types, records, constants
// and operations are declared here; the model behind them lives in the other
// files of this folder and shows itself to the outside world only through a
// Desktop (desktop.h).
//
// What the program can rely on:
// - Handles are 16-bit; 0 always means "none". Each kind of handle (window,
//   device context, GDI object, global block, menu, icon, cursor, instance)
//   is checked by the layer: a handle of the wrong kind, or one already
//   freed, makes the operation fail the way it is documented to fail.
// - Integers are those of the 16-bit interface: WORD/UINT/WPARAM 16 bits,
//   DWORD/LPARAM/LRESULT 32 bits, coordinates signed 16 bits.
// - The bitmap records are the glomph core's (bmp_format.h).
// - The window procedure type is called WindowProcedure here, since the
//   program exports its own window procedure under the name WNDPROC.
#pragma once

#include <cstdint>

#include "bmp_format.h"

// The bitmap records, under the names the program uses.
using glomph::BITMAPFILEHEADER;
using glomph::BITMAPINFO;
using glomph::BITMAPINFOHEADER;
using glomph::RGBQUAD;

// ---- Integer and pointer types ------------------------------------------

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR
using LPSTR = char*;
using LPCSTR = const char*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// ---- Handles (16-bit, 0 = none) ---------------------------------------------

using HANDLE = std::uint16_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;  // brushes and palettes share the GDI object table
using HBRUSH = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HGLOBAL = HANDLE;
using HMENU = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;

// ---- Records ------------------------------------------------------------------

struct POINT {
    std::int16_t x;
    std::int16_t y;
};

// Right and bottom are exclusive.
struct RECT {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using WindowProcedure = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASS {
    UINT style;  // CS_*
    WindowProcedure lpfnWndProc;
    std::int16_t cbClsExtra;  // must be 0: the layer keeps no extra bytes
    std::int16_t cbWndExtra;  // must be 0
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // erases invalid parts in BeginPaint
    LPCSTR lpszMenuName;   // the class menu, looked up by name in the module
    LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;   // FALSE: BeginPaint has already erased
    RECT rcPaint;  // the part that was invalid
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// A logical palette of up to 256 entries. The record always has room for all
// 256, so a program fills it in place; CreatePalette reads palNumEntries of them.
struct LOGPALETTE {
    WORD palVersion;     // 0x300
    WORD palNumEntries;  // 1 .. 256
    PALETTEENTRY palPalEntry[256];
};

using DialogHook = UINT (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The common file dialog's record. lpstrFilter is a list of description and
// pattern pairs, each text ended by a zero byte, the list by a further zero.
// The field lStructSize is carried for the program's bookkeeping (the record
// of the 16-bit interface is 72 bytes long); the layer does not test it.
struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based index into lpstrFilter
    LPSTR lpstrFile;     // in: initial name; out: the chosen path
    DWORD nMaxFile;      // size of lpstrFile in bytes, the zero included
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;  // null or empty: the current directory
    LPCSTR lpstrTitle;
    DWORD Flags;          // OFN_*
    UINT nFileOffset;     // out: offset of the name part in lpstrFile
    UINT nFileExtension;  // out: offset of the extension (after '.'), 0 if none
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    DialogHook lpfnHook;
    LPCSTR lpTemplateName;
};

// ---- Constants -------------------------------------------------------------------

// Window messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;  // sent; wParam SIZE_*, lParam width | height << 16
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COMMAND = 0x0111;     // wParam = command identifier
inline constexpr UINT WM_SYSCOMMAND = 0x0112;  // wParam = SC_* (low 4 bits free)
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;

inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// System commands (the system menu's items).
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_NEXTWINDOW = 0xF040;
inline constexpr WPARAM SC_PREVWINDOW = 0xF050;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Window styles. WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
// WS_MAXIMIZE is 0x81CA0000.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;  // 0x00C00000
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;  // resizable
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
static_assert((WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZE) == 0x81CA0000);

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

// ShowWindow.
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;
inline constexpr WORD SW_SHOWMINIMIZED = 2;
inline constexpr WORD SW_SHOWMAXIMIZED = 3;
inline constexpr WORD SW_SHOW = 5;
inline constexpr WORD SW_MINIMIZE = 6;
inline constexpr WORD SW_RESTORE = 9;

// Menus.
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// Message boxes: buttons, icons and answers.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;

inline constexpr std::int16_t IDOK = 1;
inline constexpr std::int16_t IDCANCEL = 2;
inline constexpr std::int16_t IDYES = 6;
inline constexpr std::int16_t IDNO = 7;

// Global memory.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// The file dialog's flags.
inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR =
    0x00000008;  // without it the chosen file's folder becomes current
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// Device-independent bitmaps.
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;  // not offered: SetDIBitsToDevice fails

// Stock objects.
inline constexpr std::int16_t WHITE_BRUSH = 0;
inline constexpr std::int16_t GRAY_BRUSH = 2;
inline constexpr std::int16_t BLACK_BRUSH = 4;

// Stock cursors, by name (LoadCursor with no instance).
inline constexpr char IDC_ARROW[] = "IDC_ARROW";
inline constexpr char IDC_WAIT[] = "IDC_WAIT";

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}

// ---- Operations --------------------------------------------------------------------

// KERNEL: global memory. GlobalAlloc gives a handle to `bytes` bytes, not
// zero-filled unless GMEM_ZEROINIT is asked for, or 0. GlobalLock gives the
// address of the block's first byte (the whole block is one flat area) and
// counts the lock, or null. GlobalUnlock drops one lock and answers whether
// locks remain. An unlocked moveable block may move; its bytes are kept.
// GlobalFree gives 0 when it freed the block, or the handle when it could not
// (unknown handle, or the block is still locked).
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalFree(HGLOBAL block);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
DWORD GlobalSize(HGLOBAL block);

// USER: classes, windows, messages.
BOOL RegisterClass(const WNDCLASS* window_class);
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, std::int16_t x, std::int16_t y,
                  std::int16_t width, std::int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* creation_data);
BOOL ShowWindow(HWND window, WORD show);
void UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);
void GetClientRect(HWND window, RECT* rect);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
HMENU GetMenu(HWND window);

BOOL GetMessage(MSG* message, HWND window_filter, UINT first, UINT last);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(std::int16_t exit_code);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// USER: menus. GetSystemMenu with revert FALSE gives the window's own copy.
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);

// USER: resources, cursors, boxes.
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // gives the previous cursor
std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL MessageBeep(UINT type);

// USER: device contexts and painting. A window's DC from GetDC draws into the
// window's client surface until ReleaseDC; BeginPaint erases the invalid
// part with the class brush, validates it and gives a DC for EndPaint.
HDC GetDC(HWND window);
std::int16_t ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
std::int16_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// GDI.
HGDIOBJ GetStockObject(std::int16_t object);
HBRUSH CreateSolidBrush(COLORREF colour);
HPALETTE CreatePalette(const LOGPALETTE* palette);
BOOL DeleteObject(HGDIOBJ object);  // FALSE for stock objects and a palette still selected
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);  // gives the previous one
UINT RealizePalette(HDC dc);

// Draws cScanLines stored rows of an 8-bit, uncompressed, bottom-up DIB with
// a 256-entry RGB colour table (DIB_RGB_COLORS). `bits` holds scan lines
// uStartScan .. uStartScan + cScanLines - 1, each row_stride(biWidth) bytes;
// scan line 0 is the bottom row of the DIB. The source rectangle xSrc, ySrc
// (lower-left corner), cx by cy is drawn 1:1 with its top-left corner at
// xDest, yDest, clipped to the client surface. Gives the number of scan
// lines drawn from, or 0 for a DIB it does not draw.
std::int16_t SetDIBitsToDevice(HDC dc, std::int16_t xDest, std::int16_t yDest, WORD cx, WORD cy,
                               std::int16_t xSrc, std::int16_t ySrc, WORD uStartScan, WORD cScanLines,
                               const void* bits, const BITMAPINFO* info, UINT colour_use);

// COMMDLG.
BOOL GetOpenFileName(OPENFILENAME* dialog);
