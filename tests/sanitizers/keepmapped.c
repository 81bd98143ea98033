/* Preloaded into every test's processes: libraries stay mapped when they are
 * closed. The leak check at exit then still scans what they point to and
 * names their frames, so their own leaks meet the suppressions as any other
 * system library's do, with the fast unwinder. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
