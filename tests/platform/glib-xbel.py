#!/usr/bin/python3
# glib-xbel.py FILE: reads a recently-used.xbel file with GLib's own
# GBookmarkFile (what GTK and its file choosers read), through ctypes, and
# prints each entry:
#   URI MIME-TYPE
#     times ADDED MODIFIED VISITED
#     app NAME | EXEC (as GLib expands it for the URI) | COUNT | STAMP
# Exits 1 with GLib's message when GLib refuses the file.
import ctypes
import sys
from ctypes import POINTER, c_char_p, c_size_t, c_ssize_t, c_uint, c_void_p

g = ctypes.CDLL("libglib-2.0.so.0")


class GError(ctypes.Structure):
    _fields_ = [("domain", ctypes.c_uint32), ("code", ctypes.c_int), ("message", c_char_p)]


ERR = POINTER(POINTER(GError))
g.g_bookmark_file_new.restype = c_void_p
g.g_bookmark_file_load_from_data.argtypes = [c_void_p, c_char_p, c_ssize_t, ERR]
g.g_bookmark_file_get_uris.argtypes = [c_void_p, POINTER(c_size_t)]
g.g_bookmark_file_get_uris.restype = POINTER(c_char_p)
g.g_bookmark_file_get_mime_type.argtypes = [c_void_p, c_char_p, ERR]
g.g_bookmark_file_get_mime_type.restype = c_char_p
g.g_bookmark_file_get_applications.argtypes = [c_void_p, c_char_p, POINTER(c_size_t), ERR]
g.g_bookmark_file_get_applications.restype = POINTER(c_char_p)
g.g_bookmark_file_get_application_info.argtypes = [
    c_void_p, c_char_p, c_char_p, POINTER(c_char_p), POINTER(c_uint), POINTER(c_void_p), ERR]
for name in ("added", "modified", "visited"):
    f = getattr(g, "g_bookmark_file_get_%s_date_time" % name)
    f.argtypes = [c_void_p, c_char_p, ERR]
    f.restype = c_void_p
g.g_date_time_format_iso8601.argtypes = [c_void_p]
g.g_date_time_format_iso8601.restype = c_char_p


def text(b):
    return b.decode("utf-8", "backslashreplace") if b is not None else "-"


def iso(dt):
    return text(g.g_date_time_format_iso8601(dt)) if dt else "-"


data = open(sys.argv[1], "rb").read()
bf = g.g_bookmark_file_new()
err = POINTER(GError)()
if not g.g_bookmark_file_load_from_data(bf, data, len(data), ctypes.byref(err)):
    print("refused:", text(err.contents.message))
    sys.exit(1)
n = c_size_t()
uris = g.g_bookmark_file_get_uris(bf, ctypes.byref(n))
for i in range(n.value):
    uri = uris[i]
    err = POINTER(GError)()
    print(text(uri), text(g.g_bookmark_file_get_mime_type(bf, uri, ctypes.byref(err))))
    times = [iso(getattr(g, "g_bookmark_file_get_%s_date_time" % k)(bf, uri, None))
             for k in ("added", "modified", "visited")]
    print("  times", *times)
    m = c_size_t()
    apps = g.g_bookmark_file_get_applications(bf, uri, ctypes.byref(m), None)
    for k in range(m.value if apps else 0):
        exe, count, stamp = c_char_p(), c_uint(), c_void_p()
        g.g_bookmark_file_get_application_info(bf, uri, apps[k], ctypes.byref(exe), ctypes.byref(count),
                                               ctypes.byref(stamp), None)
        print("  app %s | %s | %d | %s" % (text(apps[k]), text(exe.value), count.value, iso(stamp)))
