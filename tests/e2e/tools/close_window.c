/* A test tool: asks every window of a process to close, as a window manager's close
 * button does (a WM_DELETE_WINDOW message), so an end-to-end test can close the
 * application's window from outside the page.  close_window <pid>
 * Exits 0 when a window was asked, 1 when the process has none.
 * Other clients' windows may vanish while the tree is walked (a killed page's process
 * takes its windows with it): such an error skips that window instead of ending the
 * tool, which would report "no window" after it had already asked one. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static Atom pid_atom, protocols_atom, delete_atom;
static int asked;

/* Xlib's default handler exits on any error; a window gone mid-walk is only skipped. */
static int skip_error(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static long pid_of(Display *d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    pid = (long)*(unsigned long *)data;
  }
  if (data) XFree(data);
  return pid;
}

static void ask(Display *d, Window w) {
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = protocols_atom;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)delete_atom;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &event);
  asked++;
}

static void walk(Display *d, Window w, long pid, int depth) {
  if (pid_of(d, w) == pid) {
    ask(d, w);
    return;
  }
  if (depth > 3) return;
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; i++) walk(d, children[i], pid, depth + 1);
  if (children) XFree(children);
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(skip_error);
  pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  protocols_atom = XInternAtom(d, "WM_PROTOCOLS", False);
  delete_atom = XInternAtom(d, "WM_DELETE_WINDOW", False);
  walk(d, DefaultRootWindow(d), atol(argv[1]), 0);
  XSync(d, False);
  XCloseDisplay(d);
  printf("asked %d window(s)\n", asked);
  return asked > 0 ? 0 : 1;
}
