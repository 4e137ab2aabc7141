/* Watches a window of the X server for repaints: prints one line, the monotonic time in seconds
 * (Python's time.monotonic), for each rectangle the program draws into that meets the given
 * area, until it is killed. The harness uses it to tell whether the level meter kept moving:
 * damage is reported for every drawing, whether or not the pixels change.
 *
 *   damage_watch WINDOW_ID [X Y WIDTH HEIGHT]
 */
#define _GNU_SOURCE

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        fprintf(stderr, "usage: damage_watch WINDOW_ID [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    long x = 0, y = 0, w = 1L << 30, h = 1L << 30;
    if (argc == 6) {
        x = strtol(argv[2], NULL, 10);
        y = strtol(argv[3], NULL, 10);
        w = strtol(argv[4], NULL, 10);
        h = strtol(argv[5], NULL, 10);
    }
    xcb_connection_t* conn = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(conn)) {
        fprintf(stderr, "damage_watch: cannot connect to the X server\n");
        return 1;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_damage_id);
    if (!ext || !ext->present) {
        fprintf(stderr, "damage_watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    free(xcb_damage_query_version_reply(conn, xcb_damage_query_version(conn, 1, 1), NULL));
    const xcb_damage_damage_t damage = xcb_generate_id(conn);
    xcb_generic_error_t* err =
        xcb_request_check(conn, xcb_damage_create_checked(conn, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    if (err) {
        fprintf(stderr, "damage_watch: cannot watch window 0x%x (error %d)\n", window, err->error_code);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(conn))) {
        if ((ev->response_type & 0x7f) == ext->first_event + XCB_DAMAGE_NOTIFY) {
            const xcb_damage_notify_event_t* d = (const xcb_damage_notify_event_t*)ev;
            if (d->area.x < x + w && x < d->area.x + d->area.width && d->area.y < y + h && y < d->area.y + d->area.height) {
                struct timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                printf("%.3f\n", (double)now.tv_sec + now.tv_nsec / 1e9);
                fflush(stdout);
            }
        }
        free(ev);
    }
    return 0;
}
