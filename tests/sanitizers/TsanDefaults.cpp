// SPDX-License-Identifier: Apache-2.0
// Built into every test program: ThreadSanitizer reads these at start, before any option.
//
// httplib is not built with ThreadSanitizer: its function-local statics (the regexes it parses
// requests with) are published through inline guard checks that TSan cannot see, which looks like
// a race between two connection threads. Only the server's own frames are named, so a race in
// the client under test still shows.
//
// OpenSSL tears itself down at exit when the test's HTTPS server set it up first. The background
// queue's threads are detached, so TSan cannot order a thread that ended seconds earlier before
// that teardown; only OpenSSL's lock destruction is named.
//
// GLib is not built with TSan and hands memory and sockets between its threads (GDBus's worker,
// the allocator's per-thread magazines) under locks of its own, which TSan cannot see. In the
// network monitor's tests (DONIVERA_TSAN_GLIB_UNTRACKED) what GLib, GObject and GIO do through the
// C library is not tracked; our code they call back still is. Not in the toolkits' tests: GTK
// takes GLib's locks and releases them itself, which would then read as a stray unlock.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n"
         "race:CRYPTO_THREAD_lock_free\n"
#ifdef DONIVERA_TSAN_GLIB_UNTRACKED
         "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
#endif
      ;
}
