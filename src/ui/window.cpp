// Window placement for the main window, the About boxes and the two panes.
#include "ui/window.h"

// Keeps one window handle and moves, sizes and measures the window through it. Attach comes before
// the other calls; a null handle is refused and leaves the earlier one in place. The placement
// methods work from the outer rectangle as it is at that moment, and CenterOnScreen passes through
// CenterAt to MoveTo.
bool Window::Attach(HWND handle) {
  if (handle == nullptr) return false;
  window = handle;
  return true;
}

WNDPROC Window::Subclass(WNDPROC procedure) {
  // The pointer-sized call keeps the procedure whole on 64-bit Windows too.
  return reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

void Window::Show() { ShowWindow(window, SW_SHOW); }

bool Window::CenterOnScreen() {
  return CenterAt(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
}

bool Window::CenterAt(int x, int y) {
  RECT r;
  if (window == nullptr || !GetWindowRect(window, &r)) return false;
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  // On a screen 1920 pixels wide x is 960, so a window 400 wide gets its left edge at 760.
  return MoveTo(x - w / 2, y - h / 2);
}

bool Window::MoveTo(int x, int y) {
  if (window == nullptr) return false;
  return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE) != FALSE;
}

bool Window::SetHeight(int height) {
  RECT r;
  if (window == nullptr || !GetWindowRect(window, &r)) return false;
  return SetWindowPos(window, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE) != FALSE;
}

bool Window::SetRightEdge(int x) {
  RECT r;
  if (window == nullptr || !GetWindowRect(window, &r)) return false;
  // The left edge stays and the width gives way: with left at 100, an x of 500 makes the window
  // 400 wide.
  return SetWindowPos(window, nullptr, 0, 0, x - r.left, r.bottom - r.top, SWP_NOMOVE) != FALSE;
}

int Window::CenterX() {
  RECT r;
  if (window == nullptr || !GetWindowRect(window, &r)) return 0;
  return r.left + (r.right - r.left) / 2;
}

int Window::CenterY() {
  RECT r;
  if (window == nullptr || !GetWindowRect(window, &r)) return 0;
  return r.top + (r.bottom - r.top) / 2;
}

int Window::Dpi() const {
  if (window == nullptr) return kBaseDpi;
  // Looked up by name: the call is missing before Windows 10.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Static, so the lookup runs on the first call only and a null result is kept as well.
  static const DpiForWindow forWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (forWindow != nullptr) {
    UINT dpi = forWindow(window);
    // Zero means the call rejected the handle; the screen's value then serves instead.
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return kBaseDpi;
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}
