// Finding the program's windows on a test's X display. Include after gtest
// and Qt: X11 defines macros (None, Bool) that their headers use as names.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace testsupport {
namespace xwindow_detail {

inline int IgnoreError(Display*, XErrorEvent*) { return 0; }

inline Window Search(Display* display, Window from, const std::string& part) {
  char* name = nullptr;
  if (XFetchName(display, from, &name) && name) {
    const bool match = std::string(name).find(part) != std::string::npos;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(display, from, &a) && a.map_state == IsViewable) return from;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = Search(display, children[i], part);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace xwindow_detail

// The first mapped window under `from` whose name holds `part`; 0 when none.
// A window of the program may go while it is looked at, and Xlib's own
// handler would then end the test process: errors of the search are ignored.
inline Window FindWindowNamed(Display* display, Window from, const std::string& part) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(xwindow_detail::IgnoreError);
  const Window found = xwindow_detail::Search(display, from, part);
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

}  // namespace testsupport
