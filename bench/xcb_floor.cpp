// xcb_floor: the least a program can do per line on this desktop, in plain xcb.
//
//   xcb_floor --target WID [--interval-us N]
//
// It maps a window of its own (with _NET_WM_PID, so it can be found). Each
// step reads the root's _NET_CLIENT_LIST_STACKING (one round trip, as the
// program's step makes one), checks that the target is listed, and writes
// both title properties (_NET_WM_NAME as UTF8_STRING, WM_NAME as STRING) of
// the target and of its own window: the requests of the program's step,
// without the toolkit. A step is made on every key press sent to its window,
// and, with --interval-us, every N microseconds as well (the pace of the
// program's auto-advance). Waits block in poll: no spinning.
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return a;
}

static int64_t now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void set_title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_name, xcb_atom_t utf8,
                      const char* text) {
  const uint32_t n = (uint32_t)strlen(text);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, net_wm_name, utf8, 8, n, text);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n, text);
}

int main(int argc, char** argv) {
  xcb_window_t target = 0;
  long interval_us = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--target") && i + 1 < argc) {
      target = (xcb_window_t)strtoul(argv[++i], NULL, 0);
    } else if (!strcmp(argv[i], "--interval-us") && i + 1 < argc) {
      interval_us = strtol(argv[++i], NULL, 10);
    } else {
      fprintf(stderr, "usage: xcb_floor --target WID [--interval-us N]\n");
      return 2;
    }
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c) || !target) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t stacking = intern(c, "_NET_CLIENT_LIST_STACKING");
  const xcb_atom_t net_wm_name = intern(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  const xcb_atom_t wm_pid = intern(c, "_NET_WM_PID");

  const xcb_window_t self = xcb_generate_id(c);
  const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, self, screen->root, 0, 0, 200, 40, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const uint32_t pid = (uint32_t)getpid();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, self, wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  set_title(c, self, net_wm_name, utf8, "floor:");
  xcb_map_window(c, self);
  xcb_flush(c);

  long step = 0;
  int64_t next = interval_us > 0 ? now_us() + interval_us : 0;
  char line[64];
  for (;;) {
    int do_step = 0;
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c))) {
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) do_step = 1;
      free(e);
    }
    if (xcb_connection_has_error(c)) return 0;
    if (next && now_us() >= next) {
      do_step = 1;
      next += interval_us;
      if (next < now_us()) next = now_us() + interval_us;  // behind: no catching up
    }
    if (do_step) {
      ++step;
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, screen->root, stacking, XCB_ATOM_WINDOW, 0, 1 << 16), NULL);
      int listed = 0;
      if (r) {
        const xcb_window_t* w = (const xcb_window_t*)xcb_get_property_value(r);
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = n - 1; i >= 0 && !listed; --i) listed = w[i] == target;  // from the top
        free(r);
      }
      if (listed) {
        snprintf(line, sizeof line, "Bench: floor %ld", step);
        set_title(c, target, net_wm_name, utf8, line);
        snprintf(line, sizeof line, "floor: %ld", step);
        set_title(c, self, net_wm_name, utf8, line);
      }
      xcb_flush(c);
      continue;
    }
    struct timespec left_ts, *timeout = NULL;
    if (next) {
      int64_t left = next - now_us();
      if (left < 0) left = 0;
      left_ts.tv_sec = left / 1000000;
      left_ts.tv_nsec = (left % 1000000) * 1000;
      timeout = &left_ts;
    }
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    ppoll(&fd, 1, timeout, NULL);
  }
}
