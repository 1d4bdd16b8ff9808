// Window: the base of every window wrapper. It holds one handle and places the window; it owns
// nothing and never destroys its window.
#ifndef PELLMOR_UI_WINDOW_H
#define PELLMOR_UI_WINDOW_H

#include <windows.h>

class Window {
 public:
  // False for no handle; otherwise the wrapper works on that window from now on.
  bool Attach(HWND handle);
  // Puts `procedure` in front of the window and returns the procedure it replaced.
  WNDPROC Subclass(WNDPROC procedure);
  void Show();

  // Placement, in screen pixels. Each is false when the window's rectangle cannot be read or the
  // window cannot be moved; a wrapper without a window fails them all and changes nothing.
  bool CenterOnScreen();
  bool CenterAt(int x, int y);
  bool MoveTo(int x, int y);
  bool SetHeight(int height);
  bool SetRightEdge(int x);
  // Centre of the outer rectangle; 0 when it cannot be read.
  int CenterX();
  int CenterY();
  // The dots per inch the window is drawn at: its monitor's where the system tells it (Windows
  // 10 and later), else the screen's; 96 without a window.
  int Dpi() const;

  HWND window = nullptr;
};

// The dots per inch at which the window's pixel sizes are given.
constexpr int kBaseDpi = 96;
// A size in pixels at kBaseDpi as many pixels at `dpi`, rounded to the nearest.
inline int ScaleToDpi(int pixels, int dpi) { return MulDiv(pixels, dpi, kBaseDpi); }

#endif
